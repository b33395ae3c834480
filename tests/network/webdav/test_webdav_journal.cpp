/*
 * Tests the stored folder ETags and the state row of a WebDAV source against a temporary
 * catalogue. ETags are staged in a pending table first, and load_committed_journal shows them only
 * after commit_journal, which also empties that table. The second test fills the state row and
 * both ETag tables, then checks that one reset clears them all.
 */
#include <gtest/gtest.h>

#include "helpers/catalogue.hpp"
#include "persistence/db/database.hpp"
#include "persistence/webdav/capabilities.hpp"
#include "persistence/webdav/journal.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::webdav {

namespace {

class EtagJournal : public ::testing::Test {
protected:
    void SetUp() override {
        exec("INSERT INTO sources (id, type, name, provider, account_id, created_at, connector_config) VALUES "
             "(1, 'network', 'Share', 'webdav', 's', 0, '{\"server_url\":\"https://h/\"}')");
    }
    // A failed ASSERT leaves only this helper; the test is marked as failed but goes on with its
    // next line.
    void exec(const std::string& sql) {
        auto done = db().with_connection_mut([&](Connection& c) { return c.execute_batch(sql); });
        ASSERT_TRUE(done) << done.error().display();
    }
    store::Database& db() { return m_catalogue.db(); }
    // value() throws when loading failed, so an error cannot pass for an empty journal.
    std::map<std::string, std::string> committed() { return load_committed_journal(db(), 1).value(); }
    std::int64_t count(const std::string& sql) {
        return db().with_connection([&](Connection& c) { return c.query_value<std::int64_t>(sql); }).value();
    }

    testing::TempCatalogue m_catalogue;
};

TEST_F(EtagJournal, PromotesPendingRowsAndDropsVanishedFolders) {
    EXPECT_EQ(load_source_state(db(), 1).value(), std::nullopt);
    EXPECT_TRUE(committed().empty());
    exec("INSERT INTO folders (source_id, path, name, created_at, parent_path) VALUES (1, '/kept', 'kept', 0, '/'), "
         "(1, '/unseen', 'unseen', 0, '/')");
    // The empty path stands for the root, which has no row in `folders` and still has to survive
    // the commit.
    ASSERT_TRUE(stage_pending_etags(db(), 1, {{"", "\"r1\""}, {"/kept", "\"k1\""}, {"/unseen", "\"u1\""}}));
    EXPECT_TRUE(committed().empty()) << "staged rows are not trusted before the commit";
    ASSERT_EQ(commit_journal(db(), 1).value(), 3);

    // A later run that saw only some folders, one of them twice, and one the catalogue lost.
    exec("DELETE FROM folders WHERE path = '/kept'");
    // The root is staged twice in one call, and the later "r3" must win over "r2".
    ASSERT_TRUE(stage_pending_etags(db(), 1, {{"", "\"r2\""}, {"", "\"r3\""}, {"/gone", "\"g\""}}));
    ASSERT_TRUE(commit_journal(db(), 1));
    // "/kept" lost its folder row and "/gone" never had one, so both are absent. "/unseen" was not
    // staged this time, but its folder row remains and it keeps "u1" from the first commit.
    EXPECT_EQ(committed(), (std::map<std::string, std::string>{{"", "\"r3\""}, {"/unseen", "\"u1\""}}));
    EXPECT_EQ(count("SELECT count(*) FROM webdav_folder_etags_pending"), 0);
}

TEST_F(EtagJournal, StateRowsReadBackAndResetWithTheSource) {
    ASSERT_TRUE(store_capabilities(db(), 1, support::json::Json::parse("{\"collection_etags\":true}"), "fp", "t"));
    // The 1 is the number of rows changed; after the reset at the end the same call gives 0, as it
    // does not create a row.
    ASSERT_EQ(set_full_walk_counter(db(), 1, 19).value(), 1);
    // Replaces the capabilities alone and takes the text as it is; the fingerprint and the counter
    // must stay.
    ASSERT_TRUE(update_capabilities(db(), 1, "not json"));
    auto state = load_source_state(db(), 1).value();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->capabilities, "not json");
    EXPECT_EQ(state->identity_fingerprint, "fp");
    EXPECT_EQ(state->syncs_since_full_walk, 19u);
    exec("UPDATE webdav_source_state SET syncs_since_full_walk = -4");
    // The field is unsigned, so the stored -4 has to be read as 0 and not wrap round to a huge
    // count.
    EXPECT_EQ(load_source_state(db(), 1).value()->syncs_since_full_walk, 0u);

    ASSERT_TRUE(stage_pending_etags(db(), 1, {{"", "\"r\""}}));
    ASSERT_TRUE(commit_journal(db(), 1));
    // Staging again after the commit leaves a row in each ETag table, so the reset has both to
    // clear.
    ASSERT_TRUE(stage_pending_etags(db(), 1, {{"", "\"p\""}}));
    ASSERT_TRUE(reset_source_state(db(), 1));
    EXPECT_EQ(load_source_state(db(), 1).value(), std::nullopt);
    EXPECT_TRUE(committed().empty());
    EXPECT_EQ(count("SELECT count(*) FROM webdav_folder_etags_pending"), 0);
    EXPECT_TRUE(reset_source_state(db(), 1)) << "nothing to reset is fine";
    EXPECT_EQ(set_full_walk_counter(db(), 1, 3).value(), 0);
}

} // namespace

} // namespace quillmoor::persistence::webdav
