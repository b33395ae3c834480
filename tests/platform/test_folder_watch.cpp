/*
 * Drives FolderWatch against real folders in a temporary tree and checks which paths, overflows
 * and limit reports it hands over. The handlers fill a Recorder under its mutex, and the tests
 * wait on it with a deadline, since reports come in their own time. Before checking that a path
 * was not reported, a test writes a marker file and waits for it, so that earlier events have been
 * handled. The last test drives TreeWatch directly, which lets it choose the moment when unwatched
 * folders are tried again.
 */
#include "platform/folder_watch.hpp"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "helpers/temp_dir.hpp"
#include "platform/sys_inotify.hpp"

namespace quillmoor::platform::watch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous: several builds and test runs share the machine.
constexpr auto WAIT = 15s;

// Creates missing parents too, so one call can cause events for new folders as well as for the
// file.
void write(const fs::path& path, const std::string& content = "x") {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
}

// Everything a watch handed over, with waits for what a test expects.
class Recorder {
public:
    // The handlers hold a pointer to this Recorder, so it has to outlive the watch they are given
    // to.
    FolderWatchHandlers handlers() {
        return {
            [this](std::vector<std::string> paths) { record([&] { m_batches.push_back(std::move(paths)); }); },
            [this] { record([&] { ++m_overflows; }); },
            [this](const WatchLimitReport& report) { record([&] { m_limits.push_back(report); }); },
            [this] { record([&] { ++m_cleared; }); },
        };
    }

    // Every path of every batch so far.
    std::set<std::string> paths() const {
        // The handlers run on another thread than the test, which may be blocked in a wait
        // meanwhile, so reading takes the lock as well.
        std::lock_guard lock(m_mutex);
        std::set<std::string> all;
        for (const auto& batch : m_batches) all.insert(batch.begin(), batch.end());
        return all;
    }
    std::size_t batches() const {
        std::lock_guard lock(m_mutex);
        return m_batches.size();
    }
    std::size_t largest_batch() const {
        std::lock_guard lock(m_mutex);
        std::size_t largest = 0;
        for (const auto& batch : m_batches) largest = std::max(largest, batch.size());
        return largest;
    }
    int overflows() const {
        std::lock_guard lock(m_mutex);
        return m_overflows;
    }
    std::vector<WatchLimitReport> limits() const {
        std::lock_guard lock(m_mutex);
        return m_limits;
    }
    // Forgets the batches only; the overflow and limit records stay. Waits for paths after this
    // cannot be met by what was recorded before.
    void clear() {
        std::lock_guard lock(m_mutex);
        m_batches.clear();
    }

    // Other paths may be present too. The expected ones are looked for over all batches together,
    // since changes made at once can arrive in separate batches. std::ranges::includes needs
    // sorted ranges, which the sets are.
    bool wait_for_paths(const std::set<std::string>& expected) const {
        return wait([&] { return std::ranges::includes(paths_locked(), expected); });
    }
    bool wait_for_overflows(int count) const {
        return wait([&] { return m_overflows >= count; });
    }
    bool wait_for_limit_report() const {
        return wait([&] { return !m_limits.empty(); });
    }
    bool wait_for_limit_cleared() const {
        return wait([&] { return m_cleared > 0; });
    }

private:
    // `pred` runs with the lock held and reads the members directly.
    template <class Pred> bool wait(Pred pred) const {
        std::unique_lock lock(m_mutex);
        // The predicate is tested before the first sleep, so a report that came before the call
        // counts. On a timeout its last value is returned, and the caller's check fails.
        return m_changed.wait_for(lock, WAIT, pred);
    }
    // Changing the members under the waiters' mutex keeps a report from slipping in between a
    // waiter's test of its predicate and its sleep.
    template <class F> void record(F f) {
        std::lock_guard lock(m_mutex);
        f();
        m_changed.notify_all();
    }
    // Does the work of paths() without locking, for predicates that run inside wait. The lock is
    // already held there, and a std::mutex must not be locked twice by one thread.
    std::set<std::string> paths_locked() const {
        std::set<std::string> all;
        for (const auto& batch : m_batches) all.insert(batch.begin(), batch.end());
        return all;
    }

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::vector<std::string>> m_batches;
    int m_overflows = 0;
    int m_cleared = 0;
    std::vector<WatchLimitReport> m_limits;
};

// The watch is a local of the test body and so goes before the fixture's members, which keeps the
// recorder alive for as long as the handlers can be called.
class FolderWatchTest : public ::testing::Test {
protected:
    // Overrides the two waiting times with short ones, keeps the other options, and returns once
    // the watch is ready. Without that wait, a change made right after the start could come before
    // its folder is watched. A failed start gives null, which the tests assert on.
    std::unique_ptr<FolderWatch> start(FolderWatchOptions options = {}) {
        options.timing.quiet = 50ms;
        options.timing.max_wait = 400ms;
        auto watch = FolderWatch::start(root(), std::move(options), recorder.handlers());
        EXPECT_TRUE(watch) << (watch ? "" : watch.error().message);
        if (!watch) return nullptr;
        EXPECT_TRUE((*watch)->wait_ready(WAIT));
        return std::move(*watch);
    }
    std::string root() const { return dir.path().string(); }
    std::string at(const std::string& rel) const { return root() + "/" + rel; }

    // A change that is always reported, to know that earlier events were handled.
    void settle(const std::string& marker = "marker") {
        write(at(marker));
        // A failed ASSERT leaves settle only; the test that called it goes on.
        ASSERT_TRUE(recorder.wait_for_paths({at(marker)}));
    }

    testing::TempDir dir;
    Recorder recorder;
};

TEST_F(FolderWatchTest, ReportsCreatedChangedAndDeletedFilesAtEveryDepth) {
    write(at("old.txt"));
    write(at("a/b/deep.txt"));
    auto watch = start();
    ASSERT_TRUE(watch);
    // The root, a and a/b; files are not counted.
    EXPECT_EQ(watch->watched_folders(), 3u);
    write(at("new.txt"));
    write(at("a/b/deep.txt"), "changed");
    fs::remove(at("old.txt"));
    EXPECT_TRUE(recorder.wait_for_paths({at("new.txt"), at("a/b/deep.txt"), at("old.txt")}));
}

// mkdir followed at once by writes: the files written before the folder's
// watch existed come from the scan of the new folder.
TEST_F(FolderWatchTest, AFolderCreatedAndFilledAtOnceReportsAllItHolds) {
    auto watch = start();
    ASSERT_TRUE(watch);
    fs::create_directories(at("fresh/inner"));
    std::set<std::string> expected{at("fresh"), at("fresh/inner")};
    // Odd numbers go to fresh/inner and even ones to fresh, so f1 and f2 land on different levels,
    // and both levels are written to while their watches are still being set up.
    for (int i = 0; i < 200; ++i) {
        std::string rel = "fresh/" + std::string(i % 2 ? "inner/" : "") + "f" + std::to_string(i);
        write(at(rel));
        expected.insert(at(rel));
    }
    EXPECT_TRUE(recorder.wait_for_paths(expected));
    recorder.clear();
    write(at("fresh/inner/later"));
    EXPECT_TRUE(recorder.wait_for_paths({at("fresh/inner/later")})) << "the new folders are watched";
}

TEST_F(FolderWatchTest, RenamesInsideTheTreeReportBothPathsAndFollowTheFolder) {
    write(at("f.txt"));
    write(at("d/sub/x.txt"));
    auto watch = start();
    ASSERT_TRUE(watch);
    fs::rename(at("f.txt"), at("g.txt"));
    fs::rename(at("d"), at("e"));
    // Only d itself was renamed on disk, yet what lies below it has to be reported under the new
    // path too.
    EXPECT_TRUE(recorder.wait_for_paths({at("f.txt"), at("g.txt"), at("d"), at("e"), at("e/sub"), at("e/sub/x.txt")}));
    recorder.clear();
    // An inotify watch follows the folder and not its name, so it still fires after the rename.
    // The path kept for it has to change, or y.txt would be reported below d/sub.
    write(at("e/sub/y.txt"));
    settle();
    auto paths = recorder.paths();
    EXPECT_TRUE(paths.contains(at("e/sub/y.txt")));
    EXPECT_FALSE(paths.contains(at("d/sub/y.txt"))) << "the moved folder's watch names its new path";
}

TEST_F(FolderWatchTest, MovesAcrossTheTreesEdge) {
    testing::TempDir outside;
    write(outside / "incoming/a.txt");
    write(at("leaving/b.txt"));
    auto watch = start();
    ASSERT_TRUE(watch);
    // Both temporary folders have to be on one file system, as a rename cannot cross to another.
    fs::rename(outside / "incoming", at("incoming"));
    fs::rename(at("leaving"), outside / "leaving");
    EXPECT_TRUE(recorder.wait_for_paths({at("incoming"), at("incoming/a.txt"), at("leaving")}));
    recorder.clear();
    // Moving a folder away does not end its inotify watch, so the watch has to be taken off for
    // this write to go unseen.
    write(outside / "leaving/c.txt");
    write(at("incoming/d.txt"));
    settle();
    auto paths = recorder.paths();
    EXPECT_TRUE(paths.contains(at("incoming/d.txt")));
    EXPECT_FALSE(paths.contains(at("leaving/c.txt"))) << "a folder moved out is no longer watched";
}

TEST_F(FolderWatchTest, RemovingASubtreeReportsItsPaths) {
    write(at("tree/one/a"));
    write(at("tree/two/b"));
    auto watch = start();
    ASSERT_TRUE(watch);
    fs::remove_all(at("tree"));
    EXPECT_TRUE(recorder.wait_for_paths({at("tree"), at("tree/one"), at("tree/one/a"), at("tree/two/b")}));
    // The old watches ended with the deleted folders; the same names now stand for new folders
    // that need watches of their own.
    fs::create_directories(at("tree/one"));
    write(at("tree/one/again"));
    EXPECT_TRUE(recorder.wait_for_paths({at("tree/one/again")})) << "a folder made anew under the old name is watched";
}

TEST_F(FolderWatchTest, AFileWrittenContinuouslyStillDeliversBatches) {
    auto watch = start();
    ASSERT_TRUE(watch);
    std::ofstream log(at("growing.log"));
    auto until = std::chrono::steady_clock::now() + 10s;
    // The quiet time of 50 ms is not reached while lines keep coming, so the 400 ms maximum has to
    // end each batch. Two of them fit many times into the 10 s allowed.
    while (recorder.batches() < 2 && std::chrono::steady_clock::now() < until) {
        log << "line\n" << std::flush; // every 10 ms: never quiet for the 50 ms debounce
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_GE(recorder.batches(), 2u) << "the maximum wait hands batches over while writes go on";
}

// A burst larger than a batch arrives whole, in batches no larger than allowed.
TEST_F(FolderWatchTest, ABurstIsSplitIntoFullBatches) {
    FolderWatchOptions options;
    // start replaces only the quiet and maximum waiting times, so this limit reaches the watch.
    options.timing.max_batch = 50;
    auto watch = start(std::move(options));
    ASSERT_TRUE(watch);
    std::set<std::string> written;
    for (int i = 0; i < 300; ++i) {
        written.insert(at("f" + std::to_string(i)));
        write(at("f" + std::to_string(i)));
    }
    EXPECT_TRUE(recorder.wait_for_paths(written));
    EXPECT_LE(recorder.largest_batch(), 50u);
    // 300 paths in batches of at most 50 need at least 6. There may be more, as a pause in the
    // writing can hand over a batch that is not full.
    EXPECT_GE(recorder.batches(), 6u);
}

TEST_F(FolderWatchTest, FoldersTheFilterRefusesAreNeitherWatchedNorScanned) {
    write(at("skip/old"));
    FolderWatchOptions options;
    // The prefix matches both skip, which exists before the start, and skipped, which is made
    // later, so the first scan and the handling of new folders are both tested.
    options.descend = [](std::string_view relative) { return !relative.starts_with("skip"); };
    auto watch = start(std::move(options));
    ASSERT_TRUE(watch);
    // Only the root, though skip is already on disk.
    EXPECT_EQ(watch->watched_folders(), 1u);
    write(at("skip/new"));
    fs::create_directories(at("skipped/inner"));
    write(at("skipped/inner/file"));
    settle();
    auto paths = recorder.paths();
    EXPECT_TRUE(paths.contains(at("skipped"))) << "the folder's own entry is still an event of its parent";
    EXPECT_FALSE(paths.contains(at("skip/new")));
    EXPECT_FALSE(paths.contains(at("skipped/inner/file")));
}

TEST_F(FolderWatchTest, AnOverflowDropsWhatWasGatheredAndSaysSo) {
    auto watch = start();
    ASSERT_TRUE(watch);
    // This path may be delivered before the overflow or dropped by it, so the test claims nothing
    // about it.
    write(at("pending"));
    watch->inject_overflow();
    ASSERT_TRUE(recorder.wait_for_overflows(1));
    settle();
    EXPECT_EQ(recorder.overflows(), 1);
    write(at("after"));
    EXPECT_TRUE(recorder.wait_for_paths({at("after")})) << "the watch goes on after an overflow";
}

TEST_F(FolderWatchTest, TheWatchLimitIsReportedOnceWithWhatIsLeftUnwatched) {
    for (const char* rel : {"a/x", "b/x", "c/x", "d/x"}) write(at(rel));
    FolderWatchOptions options;
    options.watch_limit = 2; // the root and one folder
    auto watch = start(std::move(options));
    ASSERT_TRUE(watch);
    ASSERT_TRUE(recorder.wait_for_limit_report());
    // One more folder without a watch must not bring a second report. settle makes sure it was
    // handled before the reports are counted.
    fs::create_directories(at("e"));
    settle();
    auto limits = recorder.limits();
    ASSERT_EQ(limits.size(), 1u);
    // Of the four folders one gets the watch left over by the root, so three remain. Which of them
    // comes first depends on the order of the scan, so only a name that is not empty is asked for.
    EXPECT_EQ(limits[0].unwatched_folders, 3u);
    EXPECT_FALSE(limits[0].first_unwatched.empty());
    // The event comes from the root's own watch, which the limit does not take away.
    fs::create_directories(at("still"));
    EXPECT_TRUE(recorder.wait_for_paths({at("still")})) << "a new folder beyond the limit is still reported";
}

// The unwatched folders are tried again from time to time; once none is
// left without a watch (here: they went), the watch says so.
TEST_F(FolderWatchTest, TheWatchSaysWhenNoFolderIsLeftUnwatched) {
    for (const char* rel : {"a/x", "b/x", "c/x"}) write(at(rel));
    FolderWatchOptions options;
    options.watch_limit = 2;
    options.rewatch_interval = 50ms;
    auto watch = start(std::move(options));
    ASSERT_TRUE(watch);
    ASSERT_TRUE(recorder.wait_for_limit_report());
    // The limit stays at 2, so the unwatched folders go by being deleted and not by getting
    // watches. The next try, 50 ms apart, finds none left.
    for (const char* folder : {"a", "b", "c"}) fs::remove_all(at(folder));
    EXPECT_TRUE(recorder.wait_for_limit_cleared());
}

TEST_F(FolderWatchTest, ARootThatIsNoFolderCannotBeWatched) {
    write(at("file"));
    for (const std::string& bad : {at("missing"), at("file")}) {
        auto watch = FolderWatch::start(bad, {}, recorder.handlers());
        ASSERT_FALSE(watch) << bad;
        EXPECT_NE(watch.error().message.find(bad), std::string::npos) << watch.error().message;
    }
}

TEST_F(FolderWatchTest, BackslashesAndOddBytesAreNameCharacters) {
    auto watch = start();
    ASSERT_TRUE(watch);
    // A Linux file name may hold any byte but the slash and NUL, so the backslash must not be read
    // as a separator, nor the byte 0xff be replaced for not being UTF-8.
    std::string odd = at("back\\slash \xff.txt");
    write(odd);
    EXPECT_TRUE(recorder.wait_for_paths({odd}));
}

} // namespace
} // namespace quillmoor::platform::watch

namespace quillmoor::platform::watch {
namespace {

// Folders the limit left unwatched take up watches as they free up, and each
// is reported changed: what happened in it meanwhile went unseen.
TEST(TreeWatchLimit, FoldersLeftUnwatchedAreWatchedOnceWatchesFreeUp) {
    testing::TempDir dir;
    for (const char* rel : {"a/x", "b/x", "c/x"}) write(dir / rel);
    // The tree gets only the raw descriptor. Declared before the tree, this owner closes it after
    // the tree is gone.
    auto inotify = sys::inotify_open();
    ASSERT_TRUE(inotify);
    std::vector<std::string> changed;
    TreeWatch tree(inotify->get(), dir.path().string(), [](std::string_view) { return true; },
                   {[&](std::string path) { changed.push_back(std::move(path)); }, [] {}});
    tree.set_watch_limit(2); // the root and one folder
    ASSERT_TRUE(tree.watch_root());
    tree.watch_below_root();
    auto report = tree.take_limit_report();
    ASSERT_TRUE(report);
    // Three folders want a watch and one gets it, so two are left.
    EXPECT_EQ(report->unwatched_folders, 2u);

    EXPECT_FALSE(tree.rewatch_unwatched()) << "no watch has freed up";
    EXPECT_TRUE(changed.empty());
    // Room for one more: one of the two folders takes it and is reported, and the result stays
    // false because the other is still waiting.
    tree.set_watch_limit(3);
    EXPECT_FALSE(tree.rewatch_unwatched());
    EXPECT_EQ(changed.size(), 1u);
    tree.set_watch_limit(10);
    EXPECT_TRUE(tree.rewatch_unwatched());
    // The root and the three folders. The count of reported paths goes from 1 to 2, so the folder
    // taken up in the step before is not reported again.
    EXPECT_EQ(tree.watched_folders(), 4u);
    EXPECT_EQ(changed.size(), 2u);
    EXPECT_FALSE(tree.has_unwatched());
}

} // namespace
} // namespace quillmoor::platform::watch
