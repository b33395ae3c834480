/*
 * Checks the progress events of a file operation, the ids given to operations, the lock that runs
 * operations one at a time, and the set of claimed paths. Events are gathered by a recording
 * emitter and compared afterwards by count and status. The lock test runs real coroutines on a
 * runtime, follows them through a shared log, and cancels the holder by its id through the lock's
 * registry. The claim test needs no runtime: it drops claim objects one by one and asks which
 * paths are still covered.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <thread>

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "helpers/recording_emitter.hpp"
#include "operations/claimed_paths.hpp"
#include "operations/lock.hpp"
#include "operations/progress.hpp"
#include "support/runtime.hpp"

namespace quillmoor::operations {
namespace {

using types::OperationAction;
using types::OperationStatus;

TEST(OperationProgress, ThreeFilesReportStartEachFileAndCompletion) {
    testing::RecordingEmitter emitter;
    progress::ProgressTracker tracker(emitter, "op_5", OperationAction::Copy, 3);
    // An emit before the first step reports 0 with no current file. The steps raise the count to
    // 1, 2 and 3, and the closing emit repeats 3 with a new status, so 1 + 3 + 1 = 5 events.
    tracker.emit(OperationStatus::InProgress);
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) tracker.step(name);
    tracker.emit(OperationStatus::Completed);

    auto events = emitter.events();
    // Stops the test on a wrong count, because events[0] and events[2] are indexed below.
    ASSERT_EQ(events.size(), 5u);
    std::vector<std::pair<std::uint64_t, std::string>> seen;
    for (const auto& e : events) {
        EXPECT_EQ(e.name, "file-operation-progress");
        EXPECT_EQ(e.payload["total"], 3);
        seen.emplace_back(e.payload["current"].get<std::uint64_t>(), e.payload["status"].get<std::string>());
    }
    std::vector<std::pair<std::uint64_t, std::string>> expected = {
        {0, "in_progress"}, {1, "in_progress"}, {2, "in_progress"}, {3, "in_progress"}, {3, "completed"}};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(events[0].payload["currentFile"].is_null());
    EXPECT_EQ(events[2].payload["currentFile"], "b.txt");
}

TEST(OperationProgress, IdsAreUniqueEvenWithinOneMillisecond) {
    std::set<std::string> ids;
    std::vector<std::thread> threads;
    std::mutex mutex;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                // The id is made outside the mutex so that the threads really race in the
                // generator; the guard is for the set alone.
                auto id = progress::generate_operation_id();
                std::lock_guard guard(mutex);
                ids.insert(id);
            }
        });
    for (auto& t : threads) t.join();
    // A set drops duplicates, so one repeated id among 4 x 500 would leave 1999.
    EXPECT_EQ(ids.size(), 2000u);
    // Searching backwards from position 0 can match at the start alone, which makes this a prefix
    // test.
    EXPECT_EQ(ids.begin()->rfind("op_", 0), 0u);
}

// Three operations queue on the lock in order; the running one is cancelled
// and stops at its next item, and the others then run in arrival order.
TEST(FileOperationLock, ServesWaitersInOrderAndACancelStopsTheRunningOne) {
    support::Runtime runtime(4, 1);
    lock::FileOperationLock lock;
    std::mutex mutex;
    std::vector<std::string> log;
    std::atomic<bool> first_running{false};
    // Coroutines write the log from runtime threads while the test thread reads it, hence the
    // mutex.
    auto note = [&](std::string line) {
        std::lock_guard guard(mutex);
        log.push_back(std::move(line));
    };

    auto stalled = [&]() -> asio::awaitable<std::string> {
        // Registers the id for as long as this object lives. It goes away with the coroutine,
        // which is why the last cancel of op_stalled finds nothing.
        lock::OperationRegistry::Running running(lock.registry(), "op_stalled");
        note("first starts");
        first_running = true;
        asio::steady_timer timer(co_await asio::this_coro::executor);
        for (int item = 0; item < 6000; ++item) { // at most a minute of 10 ms items
            // Cancelling is cooperative: the flag is looked at once per item, so a cancel takes
            // effect after at most about one 10 ms wait.
            if (running.cancelled()) {
                note("first cancelled");
                co_return "cancelled";
            }
            timer.expires_after(std::chrono::milliseconds(10));
            auto tick = timer.async_wait(asio::use_awaitable);
            co_await std::move(tick);
        }
        co_return "ran out";
    };
    auto quick = [&](std::string name) {
        // The name is captured by copy because the outer lambda's parameter is gone by the time
        // the coroutine body runs.
        return [&, name]() -> asio::awaitable<std::string> {
            note(name + " runs");
            co_return name;
        };
    };

    auto first = asio::co_spawn(runtime.executor(), lock.execute(stalled), asio::use_future);
    while (!first_running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Spawned once the first is known to hold the lock; otherwise the arrival order would be open.
    auto second = asio::co_spawn(runtime.executor(), lock.execute(quick("second")), asio::use_future);
    // The future does not tell when an operation has queued, so a pause gives the second time to
    // do so before the third is spawned.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto third = asio::co_spawn(runtime.executor(), lock.execute(quick("third")), asio::use_future);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard guard(mutex);
        EXPECT_EQ(log, std::vector<std::string>{"first starts"}) << "nobody may run beside the holder";
    }

    EXPECT_FALSE(lock.registry().cancel("op_unknown"));
    EXPECT_TRUE(lock.registry().cancel("op_stalled"));
    EXPECT_EQ(first.get(), "cancelled");
    EXPECT_EQ(second.get(), "second");
    EXPECT_EQ(third.get(), "third");
    // Read without the mutex: all three futures are resolved, so nothing writes to the log any
    // more.
    EXPECT_EQ(log, (std::vector<std::string>{"first starts", "first cancelled", "second runs", "third runs"}));
    EXPECT_FALSE(lock.registry().cancel("op_stalled")) << "a finished operation is no longer registered";
}

// A file path is claimed as it stands; a tree with every path below it,
// but not a sibling that only begins with the same letters. A claim ends
// when dropped, leaving another claim of the same path in force.
TEST(ClaimedPaths, FilesAsTheyStandTreesWithWhatLiesBelowUntilDropped) {
    lock::ClaimedPaths claims;
    auto files = claims.claim({"/r/a.txt"});
    // Held in an optional so that reset() can end the claim in the middle of the test.
    auto trees = std::make_optional(claims.claim({}, {"/r/photos"}));
    struct Case {
        const char* path;
        bool claimed;
    };
    for (auto [path, expected] :
         {Case{"/r/a.txt", true}, Case{"/r/a.txt.part", false}, Case{"/r", false}, Case{"/r/photos", true},
          Case{"/r/photos/2024/x.jpg", true}, Case{"/r/photos-old/x.jpg", false}, Case{"/r/photo", false}})
        EXPECT_EQ(claims.claimed(path), expected) << path;

    // Claims as a file a path that the tree already covers. Once the tree's claim is dropped, this
    // path stays claimed and its neighbours under /r/photos do not.
    auto again = std::make_optional(claims.claim({"/r/photos/x.jpg"}));
    trees.reset();
    EXPECT_FALSE(claims.claimed("/r/photos/2024/x.jpg"));
    EXPECT_TRUE(claims.claimed("/r/photos/x.jpg"));
    // A claim can grow after it was made, and the added path is released together with the rest of
    // it.
    again->add_file("/r/b.txt");
    EXPECT_TRUE(claims.claimed("/r/b.txt"));
    again.reset();
    EXPECT_FALSE(claims.claimed("/r/photos/x.jpg"));
    EXPECT_FALSE(claims.claimed("/r/b.txt"));
    EXPECT_TRUE(claims.claimed("/r/a.txt"));
}

} // namespace
} // namespace quillmoor::operations
