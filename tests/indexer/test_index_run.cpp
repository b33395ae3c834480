/*
 * Runs whole index passes over real temporary trees and checks the stored file and folder rows,
 * the source's generation and the events sent. A harness tied to the fixture's catalogue and tree
 * starts runs as a first index or a refresh and keeps their events as short text lines. Most tests
 * index once, alter the tree and refresh; since the runs share a catalogue, the refresh works
 * against the rows the first one left. A complete run raises the generation by one, while a
 * cancelled or stalled one leaves it as it was.
 */
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "helpers/catalogue.hpp"
#include "index_fixtures.hpp"
#include "index_run_harness.hpp"
#include "walk_fixtures.hpp"

using namespace quillmoor;
using namespace std::chrono_literals;
namespace qmt = quillmoor::testing;
namespace fs = std::filesystem;
using indexer::source_sync::IndexMode;

namespace {

class IndexRun : public ::testing::Test {
protected:
    void SetUp() override { qmt::add_local_source(cat.db(), 1, root()); }
    std::string root() const { return tree.path().string(); }
    persistence::store::Database& db() { return cat.db(); }
    void expect_counts_exact() { EXPECT_TRUE(qmt::count_mismatches(db()).empty()); }
    // Has no source filter, so it relies on the fixture's catalogue holding a single source.
    std::int64_t current_generation() { return qmt::query_int(db(), "SELECT current_generation FROM sources"); }

    // The harness is initialised from the tree and the catalogue, so both must be declared before
    // it.
    qmt::TempDir tree;
    qmt::TempCatalogue cat;
    qmt::RunHarness harness{cat.db(), tree.path().string()};
};

// Sets an environment variable for one test.
struct EnvVar {
    // The variable is set for the whole process, and the destructor removes it without bringing
    // back an earlier value. Keep the object alive for as long as the runs that should see it.
    EnvVar(const char* name, const char* value) : name(name) { ::setenv(name, value, 1); }
    ~EnvVar() { ::unsetenv(name); }
    const char* name;
};

// Blocks the walk until it is told to stop, with a cap of 600 times 50 ms, or 30 seconds, so that
// a stop that never comes cannot hang the test.
void hold_walk_until_stopped(const indexer::walker::WalkMonitor& monitor) {
    for (int i = 0; i < 600 && !monitor.stop_requested(); ++i) std::this_thread::sleep_for(50ms);
}

} // namespace

// Chunks hold up to 1000 files and a full last chunk is not followed by an empty one: 1000 files
// give one chunk event, 1001 give two, 2500 give three and an empty tree none.
TEST_F(IndexRun, GeneratedTreesAreWrittenInChunksThenRefreshedInPlace) {
    struct Case {
        std::size_t files;
        std::vector<std::string> chunk_events;
    } cases[] = {
        {0, {}},
        {1000, {"p:1000/-"}},
        {1001, {"p:1000/-", "p:1001/-"}},
        {2500, {"p:1000/-", "p:2000/-", "p:2500/-"}},
    };
    for (const auto& c : cases) {
        // Puts the stored count and the generation back to zero with the rows, so that the checks
        // for generation 1 and 2 hold in each case.
        qmt::exec_sql(db(), "DELETE FROM files; UPDATE sources SET file_count = 0, current_generation = 0");
        qmt::make_files(tree.path(), c.files);
        harness.clear_events();

        auto first = harness.run(IndexMode::FirstIndex);
        ASSERT_TRUE(first) << first.error();
        EXPECT_EQ(*first, c.files);
        // Expected order: a start event at zero, one line per chunk with the running count and no
        // total yet, then the closing line with both numbers and the completion.
        std::vector<std::string> expected{"p:0/-"};
        expected.insert(expected.end(), c.chunk_events.begin(), c.chunk_events.end());
        expected.push_back(fmt::format("p:{0}/{0} done", c.files));
        expected.push_back(fmt::format("complete:{}", c.files));
        EXPECT_EQ(harness.event_lines(), expected) << c.files << " files";
        EXPECT_EQ(current_generation(), 1);
        expect_counts_exact();

        auto before = qmt::stored_files(db(), 1);
        harness.clear_events();
        auto refreshed = harness.run(IndexMode::Refresh);
        ASSERT_TRUE(refreshed) << refreshed.error();
        EXPECT_EQ(*refreshed, c.files);
        expected = {"p:0/-"};
        // A refresh goes through the chunk counts twice: for 2500 files the lines run 1000, 2000,
        // 2500 and then 1000, 2000, 2500 again before the closing line.
        for (int phase = 0; phase < 2; ++phase)
            expected.insert(expected.end(), c.chunk_events.begin(), c.chunk_events.end());
        expected.push_back(fmt::format("p:{0}/{0} done", c.files));
        expected.push_back(fmt::format("complete:{}", c.files));
        EXPECT_EQ(harness.event_lines(), expected) << c.files << " files, refresh";
        auto after = qmt::stored_files(db(), 1);
        ASSERT_EQ(after.size(), before.size());
        // Nothing changed: no row is rewritten, not even its stamp.
        for (const auto& [path, row] : after) {
            EXPECT_EQ(row.id, before.at(path).id);
            // The row keeps stamp 1 while the source moves on to 2, so a stamp below the source's
            // generation does not by itself mean that the file is gone.
            EXPECT_EQ(row.generation, 1);
        }
        EXPECT_EQ(current_generation(), 2);
        expect_counts_exact();
        // Empties the tree through the stored paths, so the next case finds just the files it
        // makes.
        for (const auto& [path, row] : before) fs::remove(path);
    }
}

TEST_F(IndexRun, AMixedTreeKeepsTheWalkRulesAndTracksItsFolders) {
    qmt::write_file(tree / "docs/old.txt", "1234");
    // One day before 1970, to give the file a negative time.
    qmt::set_mtime(tree / "docs/old.txt", -86400);
    qmt::write_file(tree / "docs/sub/b.md");
    qmt::write_file(tree / ".hidden.txt");
    qmt::write_file(tree / ".hiddendir/c.txt");
    qmt::write_file(tree / "Viewer.app/Contents/inner.txt");
    qmt::write_file(tree / "back\\slash.txt");
    // The byte 0xff cannot occur in UTF-8; a file with such a name gets no row.
    qmt::write_file(tree / "bad\xff.bin");
    qmt::write_file(tree / "skipped.log");
    // Four kinds of link: to a file, which gets a file row; to a folder, which gets a folder row;
    // to nothing and to itself, which get neither.
    fs::create_symlink(tree / "docs/old.txt", tree / "link-file");
    fs::create_directory_symlink(tree / "docs", tree / "link-dir");
    fs::create_symlink(tree / "missing", tree / "link-none");
    fs::create_symlink(tree / "link-self", tree / "link-self");
    // A pipe is neither a file nor a folder to the index, and the run must get past it without a
    // row.
    ASSERT_EQ(::mkfifo((tree / "pipe").c_str(), 0600), 0);
    harness.set_ignore_patterns({"*.log"});

    auto first = harness.run(IndexMode::FirstIndex);
    ASSERT_TRUE(first) << first.error();
    auto rows = qmt::stored_files(db(), 1);
    std::vector<std::string> paths;
    for (const auto& [path, row] : rows) paths.push_back(path.substr(root().size()));
    EXPECT_EQ(paths, (std::vector<std::string>{"/Viewer.app", "/back\\slash.txt", "/docs/old.txt", "/docs/sub/b.md",
                                               "/link-file"}));
    EXPECT_EQ(rows.at(root() + "/docs/old.txt").modified_at, 0) << "times before 1970 are stored as 0";
    // The size is that of the link's target, the four bytes of "1234".
    EXPECT_EQ(rows.at(root() + "/link-file").size, 4);
    EXPECT_EQ(qmt::query_int(db(), "SELECT is_bundle FROM files WHERE name = 'Viewer.app'"), 1);
    // A link to a folder is kept as the folder the watcher records when it appears; its inside is not walked.
    EXPECT_EQ(qmt::stored_folders(db(), 1),
              (std::vector<std::string>{root() + "/docs", root() + "/docs/sub", root() + "/link-dir"}));
    // "docs" and "link-dir" sit directly under the root; "docs/sub" has "docs" as its parent.
    EXPECT_EQ(qmt::query_int(db(), "SELECT COUNT(*) FROM folders WHERE parent_path = '" + root() + "'"), 2);
    auto lines = harness.event_lines();
    // The folder pass starts after the files are counted: five file rows are final while none of
    // the three folder changes is applied yet.
    EXPECT_NE(std::ranges::find(lines, "p:5/5 [Tracking folders (0/3)]"), lines.end());
    expect_counts_exact();

    // The setting takes effect on the next run: ".hidden.txt" and ".hiddendir/c.txt" bring the
    // files from 5 to 7, and ".hiddendir" the folders from 3 to 4.
    qmt::exec_sql(db(), "INSERT INTO settings (key, value) VALUES ('index_hidden_files', 'true')");
    ASSERT_TRUE(harness.run(IndexMode::Refresh));
    EXPECT_EQ(qmt::stored_files(db(), 1).size(), 7u);
    EXPECT_EQ(qmt::stored_folders(db(), 1).size(), 4u);
    expect_counts_exact();
}

TEST_F(IndexRun, ARefreshFollowsNewChangedAndDeletedFilesAndFolders) {
    for (auto name : {"keep.txt", "change.txt", "gone.txt", "olddir/x.txt", "olddir/deeper/w.txt", "stay/y.txt"})
        qmt::write_file(tree / name);
    ASSERT_TRUE(harness.run(IndexMode::FirstIndex));
    auto before = qmt::stored_files(db(), 1);

    qmt::write_file(tree / "change.txt", "now longer");
    fs::remove(tree / "gone.txt");
    fs::remove_all(tree / "olddir");
    qmt::write_file(tree / "newdir/z.txt");
    qmt::write_file(tree / "new.txt");
    auto refreshed = harness.run(IndexMode::Refresh);
    ASSERT_TRUE(refreshed) << refreshed.error();
    // Six files at first, less "gone.txt" and the two under "olddir", plus two new ones, make
    // five.
    EXPECT_EQ(*refreshed, 5u);

    auto after = qmt::stored_files(db(), 1);
    auto at = [&](const char* name) { return root() + "/" + name; };
    EXPECT_EQ(after.size(), 5u);
    EXPECT_EQ(after.at(at("keep.txt")).id, before.at(at("keep.txt")).id);
    // A changed file keeps its id: its row is updated in place, with the 10 bytes of "now longer"
    // as its new size.
    EXPECT_EQ(after.at(at("change.txt")).id, before.at(at("change.txt")).id);
    EXPECT_EQ(after.at(at("change.txt")).size, 10);
    EXPECT_TRUE(after.contains(at("newdir/z.txt")) && after.contains(at("new.txt")));
    EXPECT_FALSE(after.contains(at("gone.txt")) || after.contains(at("olddir/x.txt")));
    // "olddir" and the folder nested in it both lose their rows, and "newdir" gains one.
    EXPECT_EQ(qmt::stored_folders(db(), 1), (std::vector<std::string>{at("newdir"), at("stay")}));
    EXPECT_EQ(current_generation(), 2);
    expect_counts_exact();
}

TEST_F(IndexRun, CancellingAFirstIndexKeepsWrittenChunksAndTheNextRefreshSweepsThem) {
    qmt::make_files(tree.path(), 6000);
    std::atomic<bool> cancel{false};
    harness.on_event([&](const std::string& name, const nlohmann::ordered_json& payload) {
        // Skips the start event, whose count is 0, and cancels as soon as the first chunk has been
        // reported.
        if (name == "indexing-progress" && payload["filesDiscovered"].get<std::uint64_t>() >= 1000) cancel = true;
    });
    auto result = harness.run(IndexMode::FirstIndex, [&] { return cancel.load(); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Cancelled");
    EXPECT_EQ(harness.event_lines(), (std::vector<std::string>{"p:0/-", "p:1000/-"}))
        << "no chunk after the cancel is written, and no completion is sent";
    // The first chunk stays stored, but the run does not reach the folder pass or the generation
    // step.
    EXPECT_EQ(qmt::stored_files(db(), 1).size(), 1000u);
    EXPECT_EQ(current_generation(), 0);
    EXPECT_TRUE(qmt::stored_folders(db(), 1).empty());
    expect_counts_exact();

    // The chunk written before the cancel names files that are deleted
    // before the next refresh: that refresh must not keep their rows.
    harness.on_event({});
    // Leaves f00000 to f00009 on disk, so the refresh has to clear out leftover rows of a run that
    // did not finish.
    for (int i = 0; i < 6000; ++i)
        if (i >= 10) fs::remove(tree / fmt::format("f{:05}", i));
    ASSERT_TRUE(harness.run(IndexMode::Refresh));
    EXPECT_EQ(qmt::stored_files(db(), 1).size(), 10u);
    expect_counts_exact();
}

TEST_F(IndexRun, EarlyEndsReportAsThePartsSay) {
    // Three ways to end early: a cancel before the start sends nothing, a missing folder sends a
    // single closing event that carries the error, and a missing source row fails the refresh with
    // the query's own message.
    auto cancelled = harness.run(IndexMode::FirstIndex, [] { return true; });
    EXPECT_EQ(cancelled.error(), "Cancelled");
    EXPECT_TRUE(harness.event_lines().empty()) << "cancelled before the start event";

    qmt::RunHarness missing(db(), root() + "/nowhere");
    EXPECT_EQ(missing.run(IndexMode::Refresh).error(), "Folder path not found");
    EXPECT_EQ(missing.event_lines(), std::vector<std::string>{"p:0/- done err=Folder path not found"});

    qmt::exec_sql(db(), "DELETE FROM sources");
    auto gone = harness.run(IndexMode::Refresh);
    EXPECT_EQ(gone.error(), "Query returned no rows") << "a refresh needs its source row";
}

TEST_F(IndexRun, AStalledWalkEndsEitherModeWithTheStallMessage) {
    EnvVar stall("QUILLMOOR_WALK_STALL_SECS", "1");
    qmt::make_files(tree / "stuck", 3);
    qmt::write_file(tree / "top.txt");
    // Holds the walk inside "stuck", so no progress is made for the one second allowed; the stall
    // then raises the stop request that frees it.
    auto hold = [](const std::string& path, const indexer::walker::WalkMonitor& monitor) {
        if (path.ends_with("/stuck")) hold_walk_until_stopped(monitor);
    };
    // The stalled first index leaves the generation at 0 and no folder rows, so the refresh is
    // checked against the same values.
    for (auto mode : {IndexMode::FirstIndex, IndexMode::Refresh}) {
        harness.clear_events();
        auto result = harness.run(mode, {}, hold);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Indexing stalled: no filesystem progress for 1s. A file or folder under this source "
                                  "may be locked, offline, or inaccessible.");
        auto lines = harness.event_lines();
        EXPECT_EQ(std::ranges::count_if(lines, [](auto& l) { return l.starts_with("complete"); }), 0);
        EXPECT_TRUE(qmt::stored_folders(db(), 1).empty()) << "no folder pass after an unfinished walk";
        EXPECT_EQ(current_generation(), 0);
        expect_counts_exact();
    }
}

TEST_F(IndexRun, ThePreSweepPauseIsAnnouncedOnlyForAPositiveValue) {
    qmt::write_file(tree / "a.txt");
    ASSERT_TRUE(harness.run(IndexMode::FirstIndex));
    qmt::LogCapture log("quillmoor_lib::indexer::source_sync");
    // The log is not cleared between rounds, so the numbers are running totals; that works because
    // the one value expected to be announced comes last.
    for (auto [value, announced] : {std::pair{"abc", 0u}, {"0", 0u}, {"+30", 1u}}) {
        EnvVar pause("QUILLMOOR_REFRESH_PRESWEEP_DELAY_MS", value);
        ASSERT_TRUE(harness.run(IndexMode::Refresh));
        EXPECT_EQ(log.count_containing("holding source 1 in the pre-sweep window"), announced) << value;
    }
}
