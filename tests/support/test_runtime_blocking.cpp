#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "support/runtime.hpp"

using namespace quillmoor;

namespace {

asio::awaitable<int> on_pool_and_back(support::Runtime& runtime, const std::shared_ptr<int>& shared,
                                      std::thread::id& ran_on) {
    auto job = [shared, &ran_on] {
        ran_on = std::this_thread::get_id();
        return *shared;
    };
    int value = co_await runtime.run_blocking(std::move(job));
    auto owned = std::make_unique<int>(2);
    auto second = [owned = std::move(owned), shared] { return *owned + *shared; };
    co_return value + co_await runtime.run_blocking(std::move(second));
}

} // namespace

// The work's captures are released exactly once: a double release would
// free shared state (the catalogue handle) under its other holders.
TEST(RuntimeBlocking, WorkRunsOnThePoolAndReleasesItsCapturesOnce) {
    support::Runtime runtime(2, 1);
    auto shared = std::make_shared<int>(5);
    std::thread::id ran_on;
    EXPECT_EQ(support::block_on(runtime, on_pool_and_back(runtime, shared, ran_on)), 12);
    EXPECT_NE(ran_on, std::this_thread::get_id());
    runtime.stop();
    EXPECT_EQ(shared.use_count(), 1);
}
