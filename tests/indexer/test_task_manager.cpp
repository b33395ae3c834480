/*
 * Exercises the bookkeeping of indexing runs by source id. start_task hands out a cancellation
 * token and cancels the one registered before it for that source, while complete_task drops a
 * registration only if the token passed in is the registered one. Leases from begin_run tell which
 * runs still exist, and in which order they began, through the lifetime of the lease object.
 */
#include <memory>

#include <gtest/gtest.h>

#include "indexer/task_manager.hpp"

using namespace quillmoor::indexer::task_manager;

TEST(TaskManager, ANewRunOfASourceCancelsTheOlderOne) {
    IndexingTaskManager manager;
    auto first = manager.start_task(1);
    auto second = manager.start_task(1);
    auto other = manager.start_task(2);
    EXPECT_TRUE(first.is_cancelled());
    EXPECT_FALSE(second.is_cancelled());
    EXPECT_FALSE(other.is_cancelled()) << "sources are independent";
    // Only second is registered for source 1 by now; first was cancelled when second started.
    manager.cancel_task(1);
    EXPECT_TRUE(second.is_cancelled());
    EXPECT_FALSE(other.is_cancelled());
}

TEST(TaskManager, CompletingNeverCancelsAndForgetsOnlyItsOwnRun) {
    IndexingTaskManager manager;
    auto older = manager.start_task(7);
    auto newer = manager.start_task(7);
    // The superseded run finishes after the newer one registered: the newer
    // registration must survive so that it can still be cancelled.
    manager.complete_task(7, older);
    manager.cancel_task(7);
    EXPECT_TRUE(newer.is_cancelled());

    auto run = manager.start_task(8);
    manager.complete_task(8, run);
    EXPECT_FALSE(run.is_cancelled());
    manager.cancel_task(8);
    EXPECT_FALSE(run.is_cancelled()) << "a completed run is no longer registered";
}

TEST(TaskManager, CallsForUnregisteredSourcesChangeNothing) {
    IndexingTaskManager manager;
    CancellationToken stray;
    manager.cancel_task(3);
    manager.complete_task(3, stray);
    auto run = manager.start_task(3);
    manager.cancel_task(3);
    // Cancelling comes first, so this also shows that completing does not reset the flag.
    manager.complete_task(3, run);
    EXPECT_TRUE(run.is_cancelled());
    EXPECT_FALSE(stray.is_cancelled());
}

TEST(TaskManager, TokenCopiesShareOneFlag) {
    CancellationToken token;
    auto copy = token;
    // The check reads the shared flag on each call, so it turns true once the copy is cancelled.
    auto check = token.as_check();
    EXPECT_FALSE(check());
    copy.cancel();
    EXPECT_TRUE(token.is_cancelled());
    EXPECT_TRUE(check());
    EXPECT_TRUE(copy.same_as(token));
    EXPECT_FALSE(CancellationToken().same_as(token));
}

TEST(TaskManager, LeasesTellWhichRunsAreStillAlive) {
    IndexingTaskManager manager;
    EXPECT_FALSE(manager.any_run_alive(1));
    // Held by pointer so that the lease object can be destroyed at a chosen moment, after its run
    // has been moved out.
    auto older = std::make_unique<RunLease>(manager.begin_run(1));
    auto newer = manager.begin_run(1);
    auto other = manager.begin_run(2);
    EXPECT_TRUE(manager.any_run_alive(1));
    EXPECT_TRUE(manager.earlier_run_alive(newer));
    EXPECT_FALSE(manager.earlier_run_alive(*older));
    EXPECT_FALSE(manager.earlier_run_alive(other)) << "sources are independent";
    EXPECT_TRUE(manager.later_run_alive(*older));
    EXPECT_FALSE(manager.later_run_alive(newer));
    EXPECT_FALSE(manager.later_run_alive(other));
    EXPECT_EQ(manager.runs_alive(1), 2u);

    auto moved = std::move(*older); // a moved-from lease releases nothing
    older.reset();
    EXPECT_TRUE(manager.earlier_run_alive(newer));
    { auto released = std::move(moved); }
    // The run ended when released left its scope, which leaves newer as the one live run of source
    // 1.
    EXPECT_FALSE(manager.earlier_run_alive(newer));
    EXPECT_TRUE(manager.any_run_alive(1));
    EXPECT_EQ(manager.runs_alive(1), 1u);
    EXPECT_EQ(manager.runs_alive(3), 0u);
}
