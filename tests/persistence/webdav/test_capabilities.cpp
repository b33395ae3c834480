/*
 * Checks what store_capabilities writes for a source and what it leaves alone. The test inserts
 * source 1, stores capabilities for it twice with a hand-made change to the counter in between,
 * and after each store reads the row back as one string.
 */
#include "persistence/webdav/capabilities.hpp"

#include <gtest/gtest.h>

#include "helpers/catalogue.hpp"
#include "persistence/db/database.hpp"

namespace quillmoor::persistence::webdav {
namespace {

using support::json::Json;

// Joins the four columns with '|'. A NULL probed_at reads as the text NULL and a missing row as
// none; a failed read records a test failure and gives an empty string.
std::string state_row(store::Database& db) {
    auto row = db.with_connection([](Connection& c) -> DbResult<std::string> {
        auto stmt = c.prepare("SELECT capabilities, identity_fingerprint, IFNULL(probed_at, 'NULL'), "
                              "syncs_since_full_walk FROM webdav_source_state WHERE source_id = 1");
        if (!stmt) return std::unexpected(stmt.error());
        if (!*stmt->step()) return std::string("none");
        return *stmt->get<std::string>(0) + "|" + *stmt->get<std::string>(1) + "|" + *stmt->get<std::string>(2) + "|" +
               std::to_string(*stmt->get<std::int64_t>(3));
    });
    EXPECT_TRUE(row);
    return row.value_or("");
}

TEST(WebDavCapabilities, UpsertKeepsTheWalkCounter) {
    testing::TempCatalogue cat;
    ASSERT_TRUE(cat.db().with_connection_mut([](Connection& c) {
        return c.execute_batch("INSERT INTO sources (id, type, name, account_id, created_at) "
                               "VALUES (1, 'network', 'nas', 'dav:nas', 0)");
    }));
    Json first = {{"collection_etags", true}, {"depth_infinity", nullptr}};
    auto inserted = store_capabilities(cat.db(), 1, first, "00ff00ff00ff00ff", "2026-01-01T00:00:00Z");
    ASSERT_TRUE(inserted);
    EXPECT_EQ(*inserted, 1);
    EXPECT_EQ(state_row(cat.db()),
              R"({"collection_etags":true,"depth_infinity":null}|00ff00ff00ff00ff|2026-01-01T00:00:00Z|0)");

    // The counter is moved off its initial 0, since with 0 a reset by the second store would go
    // unnoticed.
    ASSERT_TRUE(cat.db().with_connection_mut(
        [](Connection& c) { return c.execute_batch("UPDATE webdav_source_state SET syncs_since_full_walk = 4"); }));
    // A value that cannot be written as JSON text (not UTF-8) is stored as "{}".
    Json broken = {{"collection_etags", std::string("\xff")}};
    // Storing without a time replaces the earlier probed_at with NULL instead of keeping it.
    ASSERT_TRUE(store_capabilities(cat.db(), 1, broken, "1111222233334444", std::nullopt));
    EXPECT_EQ(state_row(cat.db()), "{}|1111222233334444|NULL|4");
}

} // namespace
} // namespace quillmoor::persistence::webdav
