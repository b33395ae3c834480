/*
 * Runs a real folder watcher over temporary directories and checks the events it hands to a
 * recording emitter. Events arrive from another thread, so a test changes files and then polls the
 * recorded events until the expected lines show up or 15 seconds pass. Tests that change files
 * under a watch first wait for it to be ready. That something is not reported is checked after a
 * later change has arrived or after a fixed pause. Other tests cover replacing and ending watches,
 * the cap on watched folders, and the refresh asked for when events are lost.
 */
#include "indexer/watcher/folder_watcher.hpp"

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "helpers/recording_emitter.hpp"
#include "helpers/temp_dir.hpp"
#include "indexer/walk_fixtures.hpp"
#include "indexer/watcher/file_change.hpp"
#include "models/source.hpp"

namespace quillmoor::indexer::watcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::write_file;

// An upper bound, not a delay: the polling loops stop as soon as their condition holds, so a
// generous value costs time only in a failing test.
constexpr auto WAIT = 15s;

class FolderWatcherTest : public ::testing::Test {
protected:
    // Short delays let gathered changes out quickly; the rewatch test uses 10 and 20 seconds
    // instead to hold them back. The empty last setting leaves the number of watched folders
    // without a test-made cap.
    FolderWatcherTest() : watcher(emitter, WatcherSettings{{50ms, 400ms}, std::nullopt}) {}

    // Returns once the watch is ready, since a change made earlier could go unseen. Calling it
    // again with the same id replaces that id's watch.
    void watch(std::int64_t id, const fs::path& folder, std::vector<std::string> patterns = {}) {
        auto watched = watcher.watch_folder(id, folder.string(), std::move(patterns));
        ASSERT_TRUE(watched) << watched.error();
        ASSERT_TRUE(watcher.wait_until_ready(id, WAIT));
    }

    // "source type path" for every change of every "file-changes" event so far.
    std::set<std::string> changes() const {
        // A set folds repeats, so a file reported twice gives one line and tests do not depend on
        // how writes are grouped into events.
        std::set<std::string> lines;
        for (const auto& event : emitter->events()) {
            // Fails on events of other names, so a test that expects another kind must filter the
            // emitter's events itself, as the watch limit test does.
            EXPECT_EQ(event.name, FILE_CHANGES);
            for (const auto& change : event.payload["changes"])
                lines.insert(fmt::format("{} {} {}", event.payload["folderId"].get<std::uint64_t>(),
                                         change["changeType"].get<std::string>(), change["path"].get<std::string>()));
        }
        return lines;
    }
    bool wait_for(const std::set<std::string>& expected) const {
        auto until = std::chrono::steady_clock::now() + WAIT;
        while (std::chrono::steady_clock::now() < until) {
            // Asks whether the expected lines are a subset, so extra changes do no harm.
            // std::ranges::includes needs both sides sorted, which std::set guarantees.
            if (std::ranges::includes(changes(), expected)) return true;
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << "missing changes; got " << fmt::format("{}", fmt::join(changes(), " | "));
        return false;
    }
    std::string line(std::int64_t id, const char* type, const fs::path& path) const {
        return fmt::format("{} {} {}", id, type, path.string());
    }

    // Order matters: the watcher is built from the emitter, and members are destroyed in reverse,
    // so the watcher goes first, while the emitter handle and the directory still exist.
    testing::TempDir dir;
    std::shared_ptr<testing::RecordingEmitter> emitter = std::make_shared<testing::RecordingEmitter>();
    FolderWatcher watcher;
};

TEST_F(FolderWatcherTest, ChangesReachTheInterfaceShapedAsFileChanges) {
    write_file(dir / "old.txt");
    // Exists before the watch starts, so .git is tested both as a folder already there and, below,
    // as one that gains content. It is not among the patterns passed in, yet must stay unreported.
    write_file(dir / ".git/HEAD");
    watch(4, dir.path(), {"node_modules"});
    write_file(dir / "new.txt");
    fs::create_directories(dir / "made/inner");
    fs::remove(dir / "old.txt");
    write_file(dir / ".git/objects/ab");
    write_file(dir / "node_modules/pkg/index.js");
    EXPECT_TRUE(wait_for({line(4, "modified", dir / "new.txt"), line(4, "dir_created", dir / "made"),
                          line(4, "dir_created", dir / "made/inner"), line(4, "deleted", dir / "old.txt")}));
    // Written last, so that once it is reported the earlier writes have had their chance to appear
    // and the search for unwanted paths means something.
    write_file(dir / "marker");
    ASSERT_TRUE(wait_for({line(4, "modified", dir / "marker")}));
    for (const auto& change : changes()) {
        EXPECT_EQ(change.find("/.git"), std::string::npos) << change;
        EXPECT_EQ(change.find("node_modules"), std::string::npos) << change;
    }
}

// The user learns from the source's row that some folders go unwatched.
TEST_F(FolderWatcherTest, TheWatchLimitIsToldToTheInterfaceOnce) {
    // Three folders and the root make four to watch; with a cap of 2, two are left over, which is
    // the unwatchedFolders value checked below.
    for (const char* folder : {"a", "b", "c"}) fs::create_directories(dir / folder);
    FolderWatcher limited(emitter, WatcherSettings{{50ms, 400ms}, 2}); // the root and one folder
    ASSERT_TRUE(limited.watch_folder(7, dir.path().string(), {}));
    ASSERT_TRUE(limited.wait_until_ready(7, WAIT));
    auto told = [&] {
        std::vector<std::string> payloads;
        for (const auto& event : emitter->events())
            if (event.name == SOURCE_WATCH_LIMIT) payloads.push_back(event.payload.dump());
        return payloads;
    };
    for (int i = 0; i < 1500 && told().empty(); ++i) std::this_thread::sleep_for(10ms);
    // The loop above ends at the first notice; this pause gives a second one time to arrive, so a
    // count of one really means once.
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(told().size(), 1u);
    auto payload = nlohmann::json::parse(told().front());
    EXPECT_EQ(payload["sourceId"], 7);
    EXPECT_EQ(payload["unwatchedFolders"], 2);
    EXPECT_TRUE(payload.contains("limit"));
}

TEST_F(FolderWatcherTest, AWatchIsReplacedKeptOnFailureAndEnded) {
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    watch(1, dir / "a");
    // The failed call must leave the existing watch on "a" untouched, and its error must name the
    // path that was not found.
    auto failed = watcher.watch_folder(1, (dir / "missing").string(), {});
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("missing"), std::string::npos) << failed.error();
    write_file(dir / "a/still");
    EXPECT_TRUE(wait_for({line(1, "modified", dir / "a/still")})) << "a failed rewatch keeps the old watch";

    watch(1, dir / "b");
    write_file(dir / "a/ignored-now");
    write_file(dir / "b/seen");
    EXPECT_TRUE(wait_for({line(1, "modified", dir / "b/seen")}));
    // The ignored file was written before "b/seen", which has already been reported.
    EXPECT_FALSE(changes().contains(line(1, "modified", dir / "a/ignored-now")))
        << "the second watch replaced the first";

    watcher.unwatch_folder(1);
    watcher.unwatch_folder(99); // nothing to end
    EXPECT_FALSE(watcher.is_watching(1));
    // Forgets earlier events, so whatever the emitter holds at the end came after the watch was
    // ended.
    emitter->clear();
    write_file(dir / "b/after");
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(emitter->events().empty());
}

// A rewatch (after each index run) must not lose what the old watch was
// still gathering; an ended watch (the source removed) delivers nothing more.
TEST_F(FolderWatcherTest, ARewatchHandsOverWhatTheOldWatchStillGathered) {
    FolderWatcher slow(emitter, WatcherSettings{{10s, 20s}, std::nullopt});
    fs::create_directories(dir / "sub");
    ASSERT_TRUE(slow.watch_folder(6, dir.path().string(), {}));
    ASSERT_TRUE(slow.wait_until_ready(6, WAIT));
    write_file(dir / "sub/pending");
    std::this_thread::sleep_for(200ms); // read by the old watch, far from due
    ASSERT_TRUE(slow.watch_folder(6, dir.path().string(), {}));
    // wait_for allows 15 seconds, so the change passes whether it is delivered at the rewatch or
    // held by the new watch until due; it just must not be lost.
    EXPECT_TRUE(wait_for({line(6, "modified", dir / "sub/pending")}));

    write_file(dir / "sub/dropped");
    std::this_thread::sleep_for(200ms);
    slow.unwatch_folder(6);
    // Ending a watch must not flush as a rewatch may: a flush would put the dropped file among the
    // events within this pause.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(changes().contains(line(6, "modified", dir / "sub/dropped")));
}

TEST_F(FolderWatcherTest, ATrailingSlashOnTheFolderKeepsTheWalkersPaths) {
    // Joining an empty name appends a separator, so the folder is passed as "<dir>/". The expected
    // lines have a single slash before "x"; a doubled one would not match.
    watch(1, dir / "");
    fs::create_directories(dir / "x");
    write_file(dir / "x/f");
    EXPECT_TRUE(wait_for({line(1, "dir_created", dir / "x"), line(1, "modified", dir / "x/f")}))
        << "reported paths are spelt as the walker spells them";
}

TEST_F(FolderWatcherTest, OnlyLocalSourcesAreWatched) {
    models::source::Source local;
    local.id = 2;
    local.kind = models::source::Source::Local{dir.path().string(), std::nullopt};
    models::source::Source cloud;
    cloud.id = 3;
    cloud.kind = models::source::Source::Cloud{};
    EXPECT_TRUE(watcher.watch_source(local));
    // A cloud source is not an error: the call succeeds and simply starts no watch.
    EXPECT_TRUE(watcher.watch_source(cloud));
    EXPECT_TRUE(watcher.is_watching(2));
    EXPECT_FALSE(watcher.is_watching(3));
}

TEST_F(FolderWatcherTest, LostEventsAskForARefreshOfTheSource) {
    // Atomic because the callback runs on the watch's thread while the test polls; 0 means not
    // asked yet, which works since the source id is 5.
    std::atomic<std::int64_t> asked{0};
    watcher.set_refresh_request([&](const FolderWatcher& from, std::int64_t source_id) {
        EXPECT_TRUE(from.is_watching(source_id)) << "handed the watcher it came from";
        asked = source_id;
    });
    watch(5, dir.path());
    watcher.inject_overflow(5);
    auto until = std::chrono::steady_clock::now() + WAIT;
    while (asked == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(asked, 5);
}

// A refresh may rewatch the source from the watch's own thread.
TEST_F(FolderWatcherTest, ARefreshRequestMayReplaceItsOwnWatch) {
    std::atomic<int> rewatched{0};
    watcher.set_refresh_request([&](const FolderWatcher& from, std::int64_t source_id) {
        // The callback runs on the thread of the watch it replaces, so a replacement that waited
        // for that thread to finish would never return.
        EXPECT_TRUE(from.watch_folder(source_id, dir.path().string(), {}));
        ++rewatched;
    });
    watch(6, dir.path());
    watcher.inject_overflow(6);
    auto until = std::chrono::steady_clock::now() + WAIT;
    while (rewatched == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(rewatched, 1);
    // The watch now in place is the one made by the callback; it must be ready before the write
    // that proves it works.
    ASSERT_TRUE(watcher.wait_until_ready(6, WAIT));
    write_file(dir / "after");
    EXPECT_TRUE(wait_for({line(6, "modified", dir / "after")}));
}

} // namespace
} // namespace quillmoor::indexer::watcher
