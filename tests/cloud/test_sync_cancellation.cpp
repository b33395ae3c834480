/*
 * Exercises a registry that maps a number to the token cancelling it, and then the token itself.
 * The registry tests follow one pattern: create puts a token in, cancel fires it and takes it out,
 * and remove or remove_own takes it out unfired. The bool from cancel tells whether a token was
 * still registered, so the tests use it to see what the registry holds.
 */
#include "cloud/sync/sync_cancellation.hpp"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quillmoor::cloud::sync {
namespace {

TEST(SyncCancellation, CancelReachesOnlyTheRegisteredTokenOnce) {
    SyncCancellation registry;
    EXPECT_FALSE(registry.cancel(1)) << "nothing runs yet";

    auto token = registry.create(1);
    auto other_source = registry.create(2);
    EXPECT_TRUE(registry.cancel(1));
    EXPECT_TRUE(token.is_cancelled());
    EXPECT_FALSE(other_source.is_cancelled());
    EXPECT_FALSE(registry.cancel(1)) << "the token left the registry with the first cancel";
}

TEST(SyncCancellation, ASecondCreateReplacesWithoutCancelling) {
    SyncCancellation registry;
    // Both tokens stay valid for their holders, but the registry keeps just the later one under 5,
    // so the cancel below reaches second and can no longer reach first.
    auto first = registry.create(5);
    auto second = registry.create(5);
    EXPECT_FALSE(first.is_cancelled());
    EXPECT_TRUE(registry.cancel(5));
    EXPECT_TRUE(second.is_cancelled());
    EXPECT_FALSE(first.is_cancelled());
}

TEST(SyncCancellation, RemoveNeverCancels) {
    SyncCancellation registry;
    auto token = registry.create(3);
    registry.remove(3);
    // The repeated remove finds nothing under 3 and must be harmless.
    registry.remove(3);
    EXPECT_FALSE(registry.cancel(3));
    EXPECT_FALSE(token.is_cancelled());
}

// An older run that ends after a newer run of its source started: remove
// takes the newer token away, remove_own leaves it cancellable.
TEST(SyncCancellation, ARunRemovingOnlyItsOwnTokenKeepsTheNewerOneReachable) {
    SyncCancellation registry;
    auto older = registry.create(9);
    auto newer = registry.create(9);
    // The id is 9 for both, so the token passed in decides: older is not the registered one, and
    // newer stays in place.
    registry.remove_own(9, older);
    EXPECT_TRUE(registry.cancel(9));
    EXPECT_TRUE(newer.is_cancelled());

    older = registry.create(9);
    newer = registry.create(9);
    registry.remove(9);
    EXPECT_FALSE(registry.cancel(9));
    EXPECT_FALSE(newer.is_cancelled());

    auto own = registry.create(9);
    registry.remove_own(9, own);
    EXPECT_FALSE(registry.cancel(9));
}

TEST(SyncCancellation, CopiesShareOneMapAcrossThreads) {
    SyncCancellation registry;
    std::vector<CancellationToken> tokens(16);
    std::vector<std::thread> starters;
    // Each thread works on its own copy of the registry and writes its own element of tokens, so
    // the vector needs no lock. The joins come before the cancels, so every id is registered by
    // then.
    for (int i = 0; i < 16; ++i) starters.emplace_back([copy = registry, &tokens, i] { tokens[i] = copy.create(i); });
    for (auto& t : starters) t.join();
    std::atomic<int> cancelled{0};
    std::vector<std::thread> cancellers;
    for (int i = 0; i < 16; ++i)
        cancellers.emplace_back([copy = registry, &cancelled, i] { cancelled += copy.cancel(i) ? 1 : 0; });
    for (auto& t : cancellers) t.join();
    // Each of the 16 ids adds 1 exactly when its cancel found a token, so a registration lost
    // between copies would lower the sum.
    EXPECT_EQ(cancelled.load(), 16);
    for (const auto& token : tokens) EXPECT_TRUE(token.is_cancelled());
}

TEST(CancellationToken, CopiesSeeOneCancelAndCallbacksRunOnce) {
    CancellationToken token;
    auto copy = token;
    int runs = 0, removed_runs = 0;
    token.on_cancel([&] { ++runs; });
    auto id = token.on_cancel([&] { ++removed_runs; });
    // Removed before the cancel, this callback must not run, while the one above runs once
    // although cancel is called twice.
    token.remove_callback(id);
    EXPECT_FALSE(copy.is_cancelled());
    copy.cancel();
    copy.cancel();
    EXPECT_TRUE(token.is_cancelled());
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(removed_runs, 0);

    int late = 0;
    token.on_cancel([&] { ++late; });
    EXPECT_EQ(late, 1) << "a callback added after the cancel runs at once";
    EXPECT_EQ(token, copy);
    EXPECT_NE(token, CancellationToken());
}

} // namespace
} // namespace quillmoor::cloud::sync
