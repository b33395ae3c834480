/*
 * Checks how stored folder rows are brought in line with the directories a walk found. The fixture
 * keeps one source in a temporary catalogue; its helper computes a diff from the stored rows and
 * the walked entries, applies it, and returns the progress calls it saw. Rows stay in the
 * catalogue between calls, so a second pass in a test works on what the first one left. Two
 * further tests need no catalogue: one times a throttled progress reporter, the other feeds
 * strings to a parser of pause lengths.
 */
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "helpers/catalogue.hpp"
#include "helpers/recording_emitter.hpp"
#include "index_fixtures.hpp"
#include "indexer/source_sync/env_millis.hpp"
#include "indexer/source_sync/folder_tracking.hpp"
#include "persistence/folders/folders.hpp"
#include "persistence/schema/index_names.hpp"

using namespace quillmoor;
using namespace quillmoor::indexer::source_sync;
using namespace std::chrono_literals;
namespace qmt = quillmoor::testing;
using indexer::walker::DirectoryEntry;
using persistence::folders::FolderRow;

namespace {

constexpr std::int64_t SOURCE = 1;

class FolderTracking : public ::testing::Test {
protected:
    void SetUp() override { qmt::add_local_source(db(), SOURCE, "/r"); }
    persistence::store::Database& db() { return cat.db(); }

    // A failing ASSERT_TRUE leaves this helper but not the test that called it, so the test body
    // carries on with the rows stored so far.
    void store_folders(std::initializer_list<const char*> paths) {
        for (auto path : paths) ASSERT_TRUE(persistence::folders::insert_folder(db(), SOURCE, path, "x"));
    }

    // Diffs and applies; answers the (done, total) calls.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> track(const std::vector<DirectoryEntry>& walked) {
        auto diff = compute_folder_diff(db(), SOURCE, walked);
        EXPECT_TRUE(diff) << diff.error();
        std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
        auto applied =
            apply_folder_diff(db(), SOURCE, *diff, [&](auto done, auto total) { calls.emplace_back(done, total); });
        EXPECT_TRUE(applied) << applied.error();
        return calls;
    }

    qmt::TempCatalogue cat;
};

} // namespace

TEST_F(FolderTracking, DiffComparesExactPathsAndKeepsTheFirstOfARepeat) {
    store_folders({"/r/Docs", "/r/old", "/r/same"});
    std::vector<DirectoryEntry> walked{
        {"docs", "/r/docs"}, {"same", "/r/same"}, {"first", "/r/new"}, {"second", "/r/new"}};
    auto diff = compute_folder_diff(db(), SOURCE, walked).value();
    // Removals are sorted because their order is not part of the contract; the upserts below are
    // compared unsorted and so must follow the walk.
    std::ranges::sort(diff.to_remove);
    EXPECT_EQ(diff.to_remove, (std::vector<std::string>{"/r/Docs", "/r/old"}));
    EXPECT_EQ(diff.to_upsert, (std::vector<FolderRow>{{"docs", "/r/docs"}, {"first", "/r/new"}}));
    // The diff above was computed but not applied, so the three stored rows are still there for
    // this empty walk to remove.
    EXPECT_FALSE(track({}).empty());
    EXPECT_TRUE(qmt::stored_folders(db(), SOURCE).empty()) << "a walk without directories removes every row";
    EXPECT_TRUE(track({}).empty()) << "nothing to do reports nothing";
}

TEST_F(FolderTracking, WrongParentsAreRepairedOnlyWithTheDeferredIndex) {
    store_folders({"/r/a"});
    // The odd name and time are markers: if they survive the repair, the row was updated in place
    // and not written anew.
    qmt::exec_sql(db(), "UPDATE folders SET parent_path = NULL, created_at = 7, name = 'kept'");
    qmt::exec_sql(db(), "DROP INDEX IF EXISTS idx_folders_source_parent_name");
    EXPECT_TRUE(track({{"a", "/r/a"}}).empty());
    EXPECT_EQ(qmt::query_int(db(), "SELECT parent_path IS NULL FROM folders"), 1);

    qmt::exec_sql(db(), persistence::index_names::CREATE_FOLDERS_SOURCE_PARENT_NAME);
    // The index alone makes the difference: same walk, same row, but now the NULL parent counts as
    // one item of work, reported in one call.
    EXPECT_EQ(track({{"a", "/r/a"}}).size(), 1u);
    auto row = db().with_connection([](persistence::Connection& c) {
        return c.query_value<std::string>("SELECT name || '|' || created_at || '|' || parent_path FROM folders");
    });
    EXPECT_EQ(row.value(), "kept|7|/r");
}

// Removals and upserts are chunked apart by 1000: 2500 removals give 1000, 2000 and 2500, and the
// short third chunk is not topped up with the 10 new rows, which follow as 2510.
TEST_F(FolderTracking, ChunksRemoveFirstAndReportEachChunk) {
    std::vector<std::string> stored;
    for (int i = 0; i < 2500; ++i) stored.push_back(fmt::format("/r/old{}", i));
    std::string sql = "BEGIN;";
    for (const auto& path : stored)
        sql += fmt::format("INSERT INTO folders (source_id, path, name, created_at, parent_path) VALUES "
                           "(1, '{}', 'x', 0, '/r');",
                           path);
    qmt::exec_sql(db(), sql + "COMMIT;");
    std::vector<DirectoryEntry> walked;
    for (int i = 0; i < 10; ++i) walked.push_back({fmt::format("n{}", i), fmt::format("/r/n{}", i)});
    auto calls = track(walked);
    using Call = std::pair<std::uint64_t, std::uint64_t>;
    EXPECT_EQ(calls, (std::vector<Call>{{1000, 2510}, {2000, 2510}, {2500, 2510}, {2510, 2510}}));
    EXPECT_EQ(qmt::stored_folders(db(), SOURCE).size(), 10u);
}

TEST_F(FolderTracking, ARenamedFolderIsOneRemovalAndOneNewRow) {
    store_folders({"/r/before"});
    auto ahead = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    // An old stamp on the stored row shows whether the new row gets its own time or inherits this
    // one.
    qmt::exec_sql(db(), "UPDATE folders SET created_at = 1");
    auto diff = compute_folder_diff(db(), SOURCE, {{"after", "/r/after"}}).value();
    EXPECT_EQ(diff.size(), 2u);
    // Progress is optional: a null callback must be accepted.
    ASSERT_TRUE(apply_folder_diff(db(), SOURCE, diff, nullptr));
    EXPECT_EQ(qmt::stored_folders(db(), SOURCE), std::vector<std::string>{"/r/after"});
    EXPECT_GE(qmt::query_int(db(), "SELECT created_at FROM folders"), ahead.count());
}

TEST(FolderProgressReporter, EmitsAtMostEvery50msAndAlwaysTheLast) {
    auto sink = std::make_shared<qmt::RecordingEmitter>();
    FolderProgressReporter report(sink, 4, 12);
    report(1, 3); // within 50 ms of the start: skipped
    std::this_thread::sleep_for(60ms);
    report(2, 3);
    report(3, 3); // the last is always sent
    auto sent = sink->events();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].name, "indexing-progress");
    // Comparing the dumped text pins the order of the keys as well as their values; 12 from the
    // constructor fills both file counts.
    EXPECT_EQ(sent[0].payload.dump(), R"j({"sourceId":4,"filesDiscovered":12,"filesTotal":12,"isComplete":false,)j"
                                      R"j("error":null,"currentArchive":"Tracking folders (2/3)"})j");
    EXPECT_EQ(sent[1].payload["currentArchive"], "Tracking folders (3/3)");
}

// A leading plus is accepted, while zero, negatives, fractions, leading blanks and numbers too
// large to hold give no value. The null case matters because getenv returns null for an unset
// variable.
TEST(FolderDebugDelay, OnlyPositiveDecimalMillisecondsCount) {
    EXPECT_EQ(parse_pause_millis("200"), 200ms);
    EXPECT_EQ(parse_pause_millis("+250"), 250ms);
    for (const char* value : {"0", "-5", "abc", "", "1.5", " 5", "99999999999999999999999"})
        EXPECT_FALSE(parse_pause_millis(value)) << value;
    EXPECT_FALSE(parse_pause_millis(nullptr));
}
