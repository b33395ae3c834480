// Refreshing and fully resynchronising a source.

#include <gtest/gtest.h>

#include "source_fixture.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
namespace fs = std::filesystem;

namespace {

// Gives 0 for a path without a row, so the tests can compare ids directly: the same id means the
// row was kept, 0 means it was removed.
std::int64_t file_id(qmt::SourceFixture& f, const fs::path& path) {
    return f.count("SELECT COALESCE(MAX(id), 0) FROM files WHERE path = '" + path.native() + "'");
}

} // namespace

// The files changed on disk reach the catalogue; unchanged files keep their
// rows (and tags); the status is idle throughout.
TEST(RefreshSource, BringsTheRowsInStepWithTheFolder) {
    // Both commands have to meet the same expectations. Each round builds its own fixture, so
    // event counts and ids start afresh.
    for (const char* command : {"refresh_source", "force_full_resync"}) {
        qmt::SourceFixture f;
        auto folder = f.tree / "docs";
        qmt::SourceFixture::touch(folder / "keep.txt", "k");
        qmt::SourceFixture::touch(folder / "old.txt", "o");
        auto id = f.add(folder);
        ASSERT_TRUE(f.wait_for_event("indexing-complete", id));
        auto kept = file_id(f, folder / "keep.txt");
        // The status is moved away from "idle" first, so that the "idle" in the answer proves the
        // command reset it.
        f.exec("UPDATE sources SET sync_status = 'error'");

        fs::remove(folder / "old.txt");
        qmt::SourceFixture::touch(folder / "sub/new.txt", "n");
        auto out = f.invoke(command, {{"id", id}});
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ((*out)["syncStatus"], "idle") << command;
        // The first completion belongs to the index started by add, so the refresh is finished
        // with the second.
        ASSERT_TRUE(f.wait_for_event("indexing-complete", id, 2));
        ASSERT_TRUE(f.wait_until_idle(id));

        // Comparing ids shows that the row was left in place: a row deleted and inserted again
        // could have the right path and still have lost its tags.
        EXPECT_EQ(file_id(f, folder / "keep.txt"), kept) << command;
        EXPECT_EQ(file_id(f, folder / "old.txt"), 0) << command;
        EXPECT_NE(file_id(f, folder / "sub/new.txt"), 0) << command;
        // keep.txt and sub/new.txt make 2; old.txt no longer counts.
        EXPECT_EQ(f.event_lines(id).back(), "counts 2") << command;
        EXPECT_EQ(f.status_of(id), "idle");
        f.cat.expect_counts_hold();
    }
}

// A refresh supersedes the running first index, which says it ended before
// the new walk begins.
TEST(RefreshSource, SupersedesTheRunningIndex) {
    qmt::SourceFixture f;
    auto folder = f.tree / "docs";
    qmt::SourceFixture::write_files(folder, 5);
    qmt::SourceFixture::write_files(folder / "sub", 5);
    // Holding the subfolder stops the first index partway. The hold has to be set before add,
    // which starts the walk.
    f.gate.hold((folder / "sub").native());
    auto id = f.add(folder);
    ASSERT_TRUE(f.gate.wait_for_waiting(1));
    // The refresh is sent while the first walk is known to be waiting at the gate, and the gate
    // opens afterwards. In the other order the first index could complete and there would be
    // nothing to supersede.
    ASSERT_EQ(f.call("refresh_source", qmt::id_args(id)).find("error"), std::string::npos);
    f.gate.release_all();
    ASSERT_TRUE(f.wait_for_event("indexing-complete", id));
    ASSERT_TRUE(f.wait_until_idle(id));

    auto lines = f.event_lines(id);
    // A cancelled run closes with a progress line ending in " done"; the leading space keeps the
    // match to a whole word.
    auto closing = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.ends_with(" done"); });
    ASSERT_NE(closing, lines.end()) << "the first index ended cancelled";
    // Iterators into the same vector compare by position, so greater means later in the event
    // order.
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "complete 10") > closing, true) << "…before the refresh finished";
    // Five files in each of the two folders make 10. A higher number would mean that files seen by
    // the first walk were counted again.
    EXPECT_EQ(lines.back(), "counts 10");
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM files"), 10);
    f.cat.expect_counts_hold();
}

TEST(RefreshSource, FailuresBeforeAnythingStarts) {
    qmt::SourceFixture f;
    // The cases below use the ids of a fresh table, given in insert order: 1 is Busy, 3 is Share
    // and 4 is Busy share.
    f.exec("INSERT INTO sources (type, name, path, provider, account_id, sync_status, file_count, created_at) VALUES "
           "('cloud', 'Busy', NULL, 'dropbox', 'a1', 'syncing', 0, 0), "
           "('cloud', 'Calm', NULL, 'onedrive', 'a2', 'idle', 0, 0), "
           "('network', 'Share', 'dav://x', 'webdav', 'dav', 'idle', 0, 0), "
           "('network', 'Busy share', 's3://y', 's3', 's3', 'syncing', 0, 0)");
    for (const char* command : {"refresh_source", "force_full_resync"}) {
        // Share is idle, so it gets past the check for a running sync and fails on its protocol.
        // The two syncing rows are refused for being busy, whether cloud or network.
        struct Case {
            std::int64_t id;
            std::string expected;
        } cases[] = {
            {99, "error: Source not found"},
            {1, "error: Sync already in progress"},
            {3, "error: Unknown network protocol: webdav"},
            {4, "error: Sync already in progress"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(f.call(command, qmt::id_args(c.id)), c.expected) << command << " " << c.id;
    }
    // Rows 1 and 4 were syncing from the start, so 2 also shows that the refused Share was not
    // left marked as syncing.
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM sources WHERE sync_status = 'syncing'"), 2) << "statuses unchanged";
    EXPECT_TRUE(f.sink->events().empty());
}
