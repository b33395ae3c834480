/*
 * Drives the debouncer with made-up time points instead of sleeping, since add and due are told
 * the moment they act on. A batch falls due after a quiet period, after a maximum wait or when it
 * is full, and take then hands over its paths in the order they were first added. What take leaves
 * behind, and what comes after it, forms the next batch.
 */
#include "platform/watch_debouncer.hpp"

#include <gtest/gtest.h>

namespace quillmoor::platform::watch {
namespace {

using namespace std::chrono_literals;

// Quiet period, maximum wait and batch size. The tests that use it add far fewer than 100 paths,
// so only the two times matter there.
const DebounceTiming TIMING{300ms, 1000ms, 100};

TEST(WatchDebouncer, HandsOverOnceTheFolderIsQuiet) {
    Debouncer debouncer(TIMING);
    Clock::time_point t0{};
    EXPECT_FALSE(debouncer.deadline());
    debouncer.add("/r/a", t0);
    debouncer.add("/r/b", t0 + 200ms);
    EXPECT_FALSE(debouncer.due(t0 + 450ms)) << "a later event restarts the quiet period";
    // The last event came at 200 ms, so the batch is due at 200 + 300 = 500 ms, at that very
    // moment and not just after it.
    EXPECT_TRUE(debouncer.due(t0 + 500ms));
    EXPECT_EQ(debouncer.take(), (std::vector<std::string>{"/r/a", "/r/b"}));
    EXPECT_TRUE(debouncer.empty());
    EXPECT_FALSE(debouncer.deadline());
}

// A file written without pause must still be delivered, every max_wait.
TEST(WatchDebouncer, MaximumWaitBoundsAFolderThatNeverGoesQuiet) {
    Debouncer debouncer(TIMING);
    Clock::time_point t0{};
    // Events 100 ms apart never leave 300 ms of quiet, so only the wait since the first add can
    // end the batch, at 0 + 1000 ms. Repeats of the path must not restart that wait.
    for (auto at = 0ms; at < 1000ms; at += 100ms) {
        debouncer.add("/r/log", t0 + at);
        EXPECT_FALSE(debouncer.due(t0 + at)) << at.count();
    }
    EXPECT_TRUE(debouncer.due(t0 + 1000ms));
    EXPECT_EQ(debouncer.take(), std::vector<std::string>{"/r/log"});
    debouncer.add("/r/log", t0 + 1100ms);
    EXPECT_EQ(*debouncer.deadline(), t0 + 1400ms) << "the next batch waits from its own first path";
}

TEST(WatchDebouncer, AFullBatchIsDueAtOnce) {
    Debouncer debouncer(DebounceTiming{300ms, 1000ms, 3});
    Clock::time_point t0{};
    debouncer.add("/r/a", t0);
    debouncer.add("/r/b", t0);
    debouncer.add("/r/a", t0);
    EXPECT_FALSE(debouncer.due(t0)) << "a repeated path does not fill the batch";
    debouncer.add("/r/c", t0 + 10ms);
    EXPECT_TRUE(debouncer.due(t0 + 10ms));
    debouncer.add("/r/d", t0 + 20ms);
    debouncer.add("/r/e", t0 + 20ms);
    EXPECT_EQ(debouncer.take(), (std::vector<std::string>{"/r/a", "/r/b", "/r/c"})) << "never more than a batch";
    EXPECT_FALSE(debouncer.due(t0 + 20ms)) << "the rest is not a full batch";
    // The first take already handed over this path, so it is new again and queues behind the two
    // left over.
    debouncer.add("/r/a", t0 + 30ms);
    EXPECT_EQ(debouncer.take(), (std::vector<std::string>{"/r/d", "/r/e", "/r/a"}))
        << "a path handed over is gathered again";
}

TEST(WatchDebouncer, EachPathOnceInFirstReportedOrderAndClearForgets) {
    Debouncer debouncer(TIMING);
    Clock::time_point t0{};
    for (const char* path : {"/r/b", "/r/a", "/r/b", "/r/c", "/r/a"}) debouncer.add(path, t0);
    EXPECT_EQ(debouncer.take(), (std::vector<std::string>{"/r/b", "/r/a", "/r/c"}));
    debouncer.add("/r/b", t0);
    // Clearing must also forget which paths were seen, or the next add of the same path would be
    // dropped as a repeat.
    debouncer.clear();
    EXPECT_TRUE(debouncer.empty());
    debouncer.add("/r/b", t0 + 1s);
    EXPECT_EQ(debouncer.take(), std::vector<std::string>{"/r/b"}) << "a cleared path is taken again";
}

} // namespace
} // namespace quillmoor::platform::watch
