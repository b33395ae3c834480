/*
 * Checks that a source's public key is pinned on first use: the first key is merged into the JSON
 * of connector_config, and a later one does not replace it. The result of each store call tells
 * whether anything was written, and the test then reads the column back to confirm it.
 */
#include <string>

#include <gtest/gtest.h>

#include "helpers/catalogue.hpp"
#include "persistence/db/database.hpp"
#include "persistence/sources/pinned_key.hpp"
#include "support/json.hpp"

namespace quillmoor::persistence::sources {

namespace {

// A failed read is recorded as a test failure and yields an empty string, so the caller can go on
// to its comparison.
std::string stored_config(store::Database& db, std::int64_t id) {
    auto config = db.with_connection([&](Connection& c) {
        return c.query_value<std::string>("SELECT connector_config FROM sources WHERE id = ?1", id);
    });
    EXPECT_TRUE(config) << config.error().display();
    return config.value_or("");
}

// Shares of both protocols keep their key under one field, written once.
TEST(PinnedKey, TheFirstKeyIsStoredOnceInTheConfiguration) {
    testing::TempCatalogue catalogue;
    auto& db = catalogue.db();
    auto made = db.with_connection_mut([](Connection& c) {
        return c.execute_batch(
            "INSERT INTO sources (id, type, name, provider, account_id, created_at, connector_config) VALUES "
            "(1, 'network', 'Share', 'webdav', 's', 0, '{\"server_url\":\"https://h/\"}'), "
            "(2, 'network', 'Bucket', 's3', 'b', 0, '{\"bucket\":\"b\"}'), "
            "(3, 'network', 'Odd', 's3', 'o', 0, 'not json')");
    });
    ASSERT_TRUE(made) << made.error().display();

    ASSERT_EQ(store_pinned_key(db, 1, "sha256//first").value(), 1);
    ASSERT_EQ(store_pinned_key(db, 1, "sha256//second").value(), 0);
    ASSERT_EQ(store_pinned_key(db, 2, "sha256//bucket").value(), 1);
    EXPECT_EQ(store_pinned_key(db, 3, "sha256//odd").value(), 0) << "a configuration that is no object stays";
    // Comparing parsed JSON ignores spacing, and shows that the existing server_url survives
    // beside the first key. Source 3 is compared as raw text below because its value does not
    // parse.
    EXPECT_EQ(support::json::Json::parse(stored_config(db, 1)),
              support::json::Json::parse(R"({"server_url":"https://h/","pinned_public_key":"sha256//first"})"));
    EXPECT_EQ(support::json::Json::parse(stored_config(db, 2)),
              support::json::Json::parse(R"({"bucket":"b","pinned_public_key":"sha256//bucket"})"));
    EXPECT_EQ(stored_config(db, 3), "not json");
}

} // namespace

} // namespace quillmoor::persistence::sources
