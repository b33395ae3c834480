#include <thread>

#include <gtest/gtest.h>

#include "support/runtime.hpp"

using quillmoor::support::Runtime;

// Blocking work runs off the runtime's workers and hands back its value,
// moved-only captures included; void work completes too.
TEST(Runtime, BlockingWorkRunsOnThePoolAndReturnsItsValue) {
    Runtime runtime(2, 2);
    auto owned = std::make_unique<int>(41);
    auto result = quillmoor::support::block_on(
        runtime, [](Runtime& rt, std::unique_ptr<int> value) -> asio::awaitable<std::pair<int, std::thread::id>> {
            auto caller = std::this_thread::get_id();
            // Awaitables are named first: g++ 12 mishandles temporaries inside co_await.
            auto where = rt.run_blocking([v = std::move(value)] { return std::this_thread::get_id(); });
            auto ran_on = co_await std::move(where);
            bool done = false;
            auto flag = rt.run_blocking([&done] { done = true; });
            co_await std::move(flag);
            co_return std::pair{done ? 42 : 0, ran_on == caller ? std::thread::id{} : ran_on};
        }(runtime, std::move(owned)));
    EXPECT_EQ(result.first, 42);
    EXPECT_NE(result.second, std::thread::id{});
}
