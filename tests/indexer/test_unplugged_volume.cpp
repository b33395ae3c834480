// A refresh of a source whose volume is not there keeps every row, tag and
// label: an unplugged volume leaves its mount-point folder behind, empty and
// on the enclosing file system.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "helpers/catalogue.hpp"
#include "helpers/loop_volume.hpp"
#include "index_fixtures.hpp"
#include "index_run_harness.hpp"
#include "indexer/source_sync/root_availability.hpp"
#include "walk_fixtures.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
namespace fs = std::filesystem;
using indexer::source_sync::IndexMode;
using indexer::source_sync::judge_root;
using indexer::source_sync::RootAvailability;
using indexer::source_sync::RootFacts;

namespace {

TEST(RootAvailability, OnlyTheRecordedVolumeHoldingFilesIsWalked) {
    // Facts are listed as recorded volume, current volume, whether the root is empty, and the
    // number of stored files. A volume mismatch is enough by itself, even with an empty root and 0
    // files. Without a recorded volume the comparison is skipped, but an empty root with 300
    // stored files still counts as Emptied.
    struct Case {
        RootFacts facts;
        RootAvailability expected;
    } cases[] = {
        {{"fsid:a", "fsid:a", false, 300}, RootAvailability::Available},
        {{"fsid:a", "fsid:a", true, 0}, RootAvailability::Available},        // an empty source stays empty
        {{std::nullopt, "fsid:b", false, 300}, RootAvailability::Available}, // nothing recorded yet
        {{"fsid:a", "fsid:b", false, 300}, RootAvailability::OtherVolume},
        {{"fsid:a", "fsid:b", true, 0}, RootAvailability::OtherVolume},
        {{"fsid:a", "fsid:a", true, 300}, RootAvailability::Emptied},
        {{std::nullopt, "fsid:b", true, 300}, RootAvailability::Emptied}, // unplugged before anything was recorded
    };
    for (const auto& c : cases)
        EXPECT_EQ(judge_root(c.facts), c.expected)
            << c.facts.recorded_volume.value_or("-") << " " << c.facts.current_volume << " " << c.facts.root_empty
            << " " << c.facts.stored_files;
}

// Indexes a folder named stick inside a temporary directory as source 1. The space next to that
// folder lets a test move files, or the root itself, out of the source and back again.
class UnpluggedVolume : public ::testing::Test {
protected:
    void SetUp() override { qmt::add_local_source(cat.db(), 1, root().string()); }
    fs::path root() const { return tree.path() / "stick"; }
    persistence::store::Database& db() { return cat.db(); }

    // Three files, the first tagged and labelled.
    void index_tagged_files() {
        // A failing ASSERT in this helper ends only the helper, not the calling test.
        qmt::make_files(root(), 3);
        ASSERT_TRUE(harness.run(IndexMode::FirstIndex));
        // The literal tag id 1 relies on an empty tags table. The label insert takes the lowest id
        // from color_labels, so the catalogue must already hold a label.
        qmt::exec_sql(db(), "INSERT INTO tags (name, created_at) VALUES ('keep', 0);"
                            "INSERT INTO file_tags (file_id, tag_id, created_at) SELECT MIN(id), 1, 0 FROM files;"
                            "INSERT INTO file_color_labels (file_id, color_label_id, created_at) "
                            "SELECT MIN(f.id), MIN(c.id), 0 FROM files f, color_labels c");
    }
    // Expects exactly what index_tagged_files leaves: three rows, one tag and one label. That
    // helper has to run first.
    void expect_marks_kept() {
        EXPECT_EQ(qmt::stored_files(db(), 1).size(), 3u);
        EXPECT_EQ(qmt::query_int(db(), "SELECT COUNT(*) FROM file_tags"), 1);
        EXPECT_EQ(qmt::query_int(db(), "SELECT COUNT(*) FROM file_color_labels"), 1);
        EXPECT_EQ(qmt::query_int(db(), "SELECT file_count FROM sources WHERE id = 1"), 3);
    }
    void expect_refused(const std::string& why) {
        // Clearing first makes the single event line below belong to this refresh; it must carry
        // the same error text as the returned result.
        harness.clear_events();
        auto refreshed = harness.run(IndexMode::Refresh);
        ASSERT_FALSE(refreshed);
        EXPECT_TRUE(refreshed.error().starts_with("Volume not connected: ")) << refreshed.error();
        EXPECT_NE(refreshed.error().find(why), std::string::npos) << refreshed.error();
        ASSERT_EQ(harness.event_lines().size(), 1u);
        EXPECT_EQ(harness.event_lines()[0], "p:0/- done err=" + refreshed.error());
        expect_marks_kept();
    }

    // Members are built in the order they are declared. root() reads tree, and harness takes both
    // cat and root(), so harness has to come after the other two.
    qmt::TempDir tree;
    qmt::TempCatalogue cat;
    qmt::RunHarness harness{cat.db(), root().string()};
};

TEST_F(UnpluggedVolume, AnEmptiedRootOrAnotherVolumeIsNotSweptAndTheVolumeBackIsRefreshed) {
    index_tagged_files();
    auto recorded = qmt::query_int(db(), "SELECT COUNT(*) FROM sources WHERE root_volume IS NOT NULL");
    EXPECT_EQ(recorded, 1) << "the first index records the root's volume";

    // Moves the files beside the root and leaves the folder itself in place. The recorded volume
    // still matches, so emptiness alone causes the refusal.
    for (const auto& entry : fs::directory_iterator(root()))
        fs::rename(entry.path(), tree.path() / entry.path().filename());
    expect_refused("empty");

    // The directory listed here contains the root too, and a folder cannot be moved into itself,
    // so it is skipped.
    for (const auto& entry : fs::directory_iterator(tree.path()))
        if (entry.path() != root()) fs::rename(entry.path(), root() / entry.path().filename());
    // The files are back, so here the differing volume is the only ground for refusal.
    qmt::exec_sql(db(), "UPDATE sources SET root_volume = 'fsid:00000000deadbeef'");
    expect_refused("another volume");

    // A catalogue from before volumes were recorded refreshes and records it.
    qmt::exec_sql(db(), "UPDATE sources SET root_volume = NULL");
    auto before = qmt::stored_files(db(), 1);
    ASSERT_TRUE(harness.run(IndexMode::Refresh));
    EXPECT_EQ(qmt::stored_files(db(), 1).size(), 3u);
    EXPECT_EQ(qmt::query_int(db(), "SELECT COUNT(*) FROM sources WHERE root_volume IS NOT NULL"), 1);
    // Tags and labels point at file ids, so equal ids show that the rows were kept and not
    // replaced.
    for (const auto& [path, file] : qmt::stored_files(db(), 1)) EXPECT_EQ(file.id, before.at(path).id) << path;
    expect_marks_kept();
}

// A root renamed or removed part-way through a walk: what was walked is only
// part of the source, so a first index does not end complete and a refresh
// sweeps nothing.
TEST_F(UnpluggedVolume, ARootThatLeavesDuringTheWalkEndsTheRunInError) {
    for (const char* folder : {"a", "b", "c"}) qmt::make_files(root() / folder, 5);
    for (auto mode : {IndexMode::FirstIndex, IndexMode::Refresh}) {
        std::atomic<bool> moved = false;
        auto leave = [&](const std::string& path, const indexer::walker::WalkMonitor&) {
            // Waits for the first folder below the root; exchange lets exactly one call do the
            // rename even if folders are opened on several threads.
            if (path == root().string() || moved.exchange(true)) return;
            fs::rename(root(), tree.path() / "renamed");
        };
        auto ran = harness.run(mode, {}, leave);
        ASSERT_TRUE(moved);
        ASSERT_FALSE(ran) << (mode == IndexMode::FirstIndex ? "first index" : "refresh");
        EXPECT_EQ(ran.error(),
                  "The folder was moved or removed while it was being indexed; index it again once it is back");
        fs::rename(tree.path() / "renamed", root());
        // The failed first index is completed by a refresh, so the next round starts with 3 * 5 =
        // 15 stored rows that a sweep would have something to remove from.
        if (mode == IndexMode::FirstIndex) {
            ASSERT_TRUE(harness.run(IndexMode::Refresh));
        }
        EXPECT_EQ(qmt::stored_files(db(), 1).size(), 15u) << "nothing swept";
    }
}

// A real volume: an ext4 image mounted on the source's folder, unmounted with
// the folder left behind, then mounted again.
TEST_F(UnpluggedVolume, AStartWhileTheVolumeIsUnmountedKeepsItsRowsUntilItIsMountedAgain) {
    qmt::LoopVolume volume(tree.path(), "stick");
    if (!volume.ready() || !volume.mount()) {
        GTEST_SKIP() << "no loop mounts here (needs root)";
    }
    // A fresh ext4 file system brings its own lost+found; without it the volume holds just the
    // three files made next.
    fs::remove_all(root() / "lost+found");
    index_tagged_files();
    auto before = qmt::stored_files(db(), 1);

    ASSERT_TRUE(volume.unmount());
    expect_refused("");

    ASSERT_TRUE(volume.mount());
    harness.clear_events();
    auto refreshed = harness.run(IndexMode::Refresh);
    ASSERT_TRUE(refreshed) << refreshed.error();
    for (const auto& [path, file] : qmt::stored_files(db(), 1)) EXPECT_EQ(file.id, before.at(path).id) << path;
    expect_marks_kept();
}

} // namespace
