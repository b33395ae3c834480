/*
 * Gives sync tests a catalogue seeded with two cloud sources, helpers that run SQL on its writer
 * connection, and builders for change items. The SQL helpers report errors to GoogleTest
 * themselves, so tests can use their results directly.
 */
#include "sync_fixture.hpp"

#include <gtest/gtest.h>

#include "persistence/db/database.hpp"
#include "persistence/db/sql_value.hpp"
#include "support/error.hpp"

namespace quillmoor::testing {

using persistence::Connection;
using persistence::DbResult;

SyncCatalogue::SyncCatalogue() {
    exec("INSERT INTO sources (id, type, name, provider, account_id, created_at) VALUES "
         "(1, 'cloud', 'Drive', 'dropbox', 'acct-1', 0), (2, 'cloud', 'Other', 'onedrive', 'acct-2', 0)");
}

void SyncCatalogue::exec(const std::string& sql) {
    auto done = db().with_connection_mut([&](Connection& c) { return c.execute_batch(sql); });
    // ASSERT_TRUE returns from exec() alone; the calling test is marked failed but carries on.
    ASSERT_TRUE(done) << sql << ": " << done.error().display();
}

// A row of 1, NULL and 'a' prints as "1|NULL|a" and a newline, so no rows give an empty string.
// Values of other types add no text between their separators.
std::string SyncCatalogue::rows(const std::string& sql) {
    auto text = db().with_connection_mut([&](Connection& c) -> DbResult<std::string> {
        std::string out;
        auto stmt = TRY(c.prepare(sql));
        while (TRY(stmt.step())) {
            for (int i = 0; i < stmt.column_count(); ++i) {
                auto v = TRY(stmt.get<persistence::SqlValue>(i));
                out += i ? "|" : "";
                if (v.is_null())
                    out += "NULL";
                else if (auto* t = std::get_if<std::string>(&v.storage()))
                    out += *t;
                else if (auto* n = std::get_if<std::int64_t>(&v.storage()))
                    out += std::to_string(*n);
            }
            out += "\n";
        }
        return out;
    });
    EXPECT_TRUE(text) << sql;
    return text.value_or("");
}

std::int64_t SyncCatalogue::number(const std::string& sql) {
    auto value = db().with_connection_mut([&](Connection& c) { return c.query_value<std::int64_t>(sql); });
    EXPECT_TRUE(value) << sql;
    // The -1 stands in after an error, which has already failed the test.
    return value.value_or(-1);
}

models::change_item::ChangeItem file_change(std::string remote_id, std::string path, std::int64_t size) {
    // Taken before `path` is moved from below. "/docs/a.txt" gives "a.txt"; without a slash, npos
    // + 1 wraps to 0 and the whole path is the name.
    std::string name = path.substr(path.rfind('/') + 1);
    models::change_item::ChangeItem item;
    item.remote_id = std::move(remote_id);
    item.name = std::move(name);
    item.path = std::move(path);
    item.size = size;
    item.modified_at = 100;
    return item;
}

models::change_item::ChangeItem folder_change(std::string path) {
    models::change_item::ChangeItem item;
    // The path doubles as the remote id; tests that need another one overwrite it.
    item.remote_id = path;
    item.name = path.substr(path.rfind('/') + 1);
    item.path = path;
    item.is_folder = true;
    return item;
}

models::change_item::ChangeItem deletion(std::string remote_id, std::string path) {
    models::change_item::ChangeItem item;
    item.remote_id = std::move(remote_id);
    item.path = std::move(path);
    item.deleted = true;
    return item;
}

} // namespace quillmoor::testing
