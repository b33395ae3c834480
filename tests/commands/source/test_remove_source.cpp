// Removing a source: the command stops its work and marks it, the removal
// thread deletes its rows, and nothing brings a row back.

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "source_fixture.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
namespace fs = std::filesystem;

namespace {

// Adds the three counts in one statement. A count is never negative, so a sum of 0 proves that the
// files, the folders and the source row itself are all gone.
std::int64_t rows_of(qmt::SourceFixture& f, std::int64_t id) {
    return f.count(fmt::format("SELECT (SELECT COUNT(*) FROM files WHERE source_id = {0}) + "
                               "(SELECT COUNT(*) FROM folders WHERE source_id = {0}) + "
                               "(SELECT COUNT(*) FROM sources WHERE id = {0})",
                               id));
}

} // namespace

TEST(RemoveSource, AnIndexedSourceGoesWithAllItsRows) {
    qmt::SourceFixture f;
    qmt::SourceFixture::write_files(f.tree / "docs/sub", 30);
    auto id = f.add(f.tree / "docs");
    ASSERT_TRUE(f.wait_for_event("indexing-complete", id));
    ASSERT_TRUE(f.wait_until_idle(id)); // the course's count event comes after the completion
    // Drops the lines of the first index, so that the front line read below is the first thing
    // told after the removal command.
    f.sink->clear();

    EXPECT_EQ(f.call("remove_source", qmt::id_args(id)), "null");
    EXPECT_EQ(f.event_lines(id).front(), "removed") << "told at once";
    EXPECT_EQ(f.call("list_sources"), "[]") << "no longer listed while its rows go";
    // The command answers before the rows are deleted, so they may only be counted once this event
    // has come.
    ASSERT_TRUE(f.wait_for_event("source-removal-result", id));
    EXPECT_EQ(rows_of(f, id), 0);
    auto lines = f.event_lines(id);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "removed"), 1) << "told once, as the removal starts";
    EXPECT_EQ(lines.back(), "removal-result");
    EXPECT_EQ(f.call("remove_source", qmt::id_args(id)), "error: Source not found");
}

// The running first index is stopped and has ended before the source is
// marked; no chunk written after that brings a row back.
TEST(RemoveSource, DuringTheFirstIndexLeavesNoRows) {
    qmt::SourceFixture f;
    auto folder = f.tree / "big";
    for (int d = 0; d < 6; ++d) qmt::SourceFixture::write_files(folder / ("d" + std::to_string(d)), 700);
    // The hold has to be in place before the add, which starts the walk. Of the 6 * 700 = 4200
    // files, the 3500 outside d5 can still be written while the walk is stopped there.
    f.gate.hold((folder / "d5").native());
    auto id = f.add(folder);
    ASSERT_TRUE(f.gate.wait_for_waiting(1));
    ASSERT_TRUE(qmt::eventually([&] { return f.count("SELECT COUNT(*) FROM files") >= 1000; })) << "chunks are written";

    // Called on a second thread, since the command waits for the run to end and the run waits at
    // the gate. Called here, it would block before the gate is opened.
    auto removing = std::async(std::launch::async, [&] { return f.call("remove_source", qmt::id_args(id)); });
    // A pause, not a handshake: it gives the command time to ask for the cancellation while the
    // walk is still held.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    f.gate.release_all(); // the walk goes on until it sees the cancellation
    EXPECT_EQ(removing.get(), "null");
    ASSERT_TRUE(f.wait_for_event("source-removal-result", id));
    EXPECT_FALSE(f.tasks->any_run_alive(id));
    EXPECT_EQ(rows_of(f, id), 0);

    auto lines = f.event_lines(id);
    auto first_removed = std::find(lines.begin(), lines.end(), "removed");
    // Matches only a run that ended without an error, because a failed one adds " err=" and its
    // text after "done".
    auto closing = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.ends_with(" done"); });
    ASSERT_NE(closing, lines.end());
    EXPECT_LT(closing, first_removed) << "the run said it ended before the source was removed";
    EXPECT_EQ(f.status_of(id), "missing");
}

TEST(RemoveSource, AnUnknownSourceIsRefused) {
    qmt::SourceFixture f;
    EXPECT_EQ(f.call("remove_source", R"({"id": 3})"), "error: Source not found");
}

TEST(RemoveSource, ShareWithoutItsConnectorIsStillRemoved) {
    qmt::SourceFixture f;
    f.exec("INSERT INTO sources (type, name, path, provider, account_id, sync_status, file_count, created_at) VALUES "
           "('network', 'Share', 'dav://x', 'webdav', 'dav', 'idle', 0, 0)");
    // The share is the first row put into a fresh database, hence the literal id 1.
    EXPECT_EQ(f.call("remove_source", R"({"id": 1})"), "null");
    ASSERT_TRUE(f.wait_for_event("source-removal-result", 1));
    EXPECT_EQ(f.status_of(1), "missing");
}
