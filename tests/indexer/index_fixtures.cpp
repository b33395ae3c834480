/*
 * Puts rows into a test catalogue, reads them back and builds walker entries in memory. The
 * database functions hand a callback to the Database, with_connection_mut for writes and
 * with_connection for reads. A failed write ends in a fatal gtest failure, while a failed read
 * throws, as there is no sensible value to return.
 */
#include "index_fixtures.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

#include "persistence/db/statement.hpp"
#include "support/error.hpp"

namespace quillmoor::testing {

using persistence::Connection;
using persistence::DbResult;

void add_local_source(persistence::store::Database& db, std::int64_t id, const std::string& root) {
    auto added = db.with_connection_mut([&](Connection& c) {
        return c.execute("INSERT INTO sources (id, type, name, path, created_at) VALUES (?1, 'local', 'src', ?2, 0)",
                         id, root);
    });
    // A fatal assertion returns from this function only, so the calling test carries on after a
    // failed insert unless it checks for one itself.
    ASSERT_TRUE(added) << added.error().display();
}

void exec_sql(persistence::store::Database& db, const std::string& sql) {
    auto done = db.with_connection_mut([&](Connection& c) { return c.execute_batch(sql); });
    ASSERT_TRUE(done) << sql << ": " << done.error().display();
}

std::int64_t query_int(persistence::store::Database& db, const std::string& sql) {
    auto value = db.with_connection([&](Connection& c) { return c.query_value<std::int64_t>(sql); });
    // gtest's ASSERT macros need a function returning void, so the failure is thrown, with the SQL
    // in front of the message to show which query broke.
    if (!value) throw std::runtime_error(sql + ": " + value.error().display());
    return *value;
}

std::map<std::string, StoredFile> stored_files(persistence::store::Database& db, std::int64_t source_id) {
    auto rows = db.with_connection([&](Connection& c) -> DbResult<std::map<std::string, StoredFile>> {
        // The column order matters: column 0 becomes the map key, and 1 to 4 fill StoredFile in
        // the order its fields are declared. Those four are all 64-bit integers, so a swapped pair
        // would still compile.
        auto stmt =
            TRY(c.prepare("SELECT path, id, index_generation, size, modified_at FROM files WHERE source_id = ?1"));
        TRY(stmt.bind_all(source_id));
        std::map<std::string, StoredFile> out;
        while (TRY(stmt.step()))
            out[TRY(stmt.get<std::string>(0))] = {TRY(stmt.get<std::int64_t>(1)), TRY(stmt.get<std::int64_t>(2)),
                                                  TRY(stmt.get<std::int64_t>(3)), TRY(stmt.get<std::int64_t>(4))};
        return out;
    });
    if (!rows) throw std::runtime_error(rows.error().display());
    return *rows;
}

std::vector<std::string> stored_folders(persistence::store::Database& db, std::int64_t source_id) {
    auto rows = db.with_connection([&](Connection& c) -> DbResult<std::vector<std::string>> {
        // Sorting in SQL lets a test compare the result with a literal list.
        auto stmt = TRY(c.prepare("SELECT path FROM folders WHERE source_id = ?1 ORDER BY path"));
        TRY(stmt.bind_all(source_id));
        return stmt.collect([](const persistence::Statement& s) { return s.get<std::string>(0); });
    });
    if (!rows) throw std::runtime_error(rows.error().display());
    return *rows;
}

std::vector<CountMismatch> count_mismatches(persistence::store::Database& db) {
    return db
        .with_connection([](Connection& c) -> DbResult<std::vector<CountMismatch>> { return file_count_mismatches(c); })
        .value();
}

indexer::walker::FileEntry entry_at(const std::string& path, std::uint64_t size, std::int64_t modified_at) {
    indexer::walker::FileEntry entry;
    entry.path = path;
    // The name comes first because the extension and the hidden flag are both worked out from it.
    entry.name = std::string(indexer::walker::last_component(path));
    if (auto ext = indexer::walker::raw_extension(entry.name)) entry.extension = std::string(*ext);
    entry.size = size;
    entry.modified_at = modified_at;
    // Looks at the entry's own name alone: "/r/.git/config" is not marked hidden, "/r/.git" is.
    entry.is_hidden = entry.name.starts_with('.');
    return entry;
}

} // namespace quillmoor::testing
