#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "indexer/source_sync/walk_stall.hpp"
#include "indexer/source_sync/walk_task.hpp"

namespace quillmoor::indexer::source_sync {

namespace detail {

// On a strand, so the wake-up posted there lands only while the loop waits.
template <class T> asio::awaitable<std::expected<T, std::string>> walk_end_loop(WalkTask<T> task) {
    auto strand = co_await asio::this_coro::executor;
    auto timer = std::make_shared<asio::steady_timer>(strand);
    task.on_done([timer, strand] { asio::post(strand, [timer] { timer->cancel(); }); });
    for (;;) {
        if (auto finished = task.take()) co_return std::move(*finished);
        timer->expires_at(asio::steady_timer::time_point::max());
        asio::error_code ignored;
        co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
}

} // namespace detail

// Waits, without a time limit, for a walk job to end: its result, or
// "Walk task failed: {}" when the job failed.
template <class V>
asio::awaitable<std::expected<V, std::string>> await_walk_end(WalkTask<std::expected<V, std::string>> task) {
    auto executor = co_await asio::this_coro::executor;
    auto strand = asio::make_strand(executor);
    // Named first: g++ 12 may destroy a temporary of a co_await expression twice.
    auto loop = asio::co_spawn(strand, detail::walk_end_loop(std::move(task)), asio::use_awaitable);
    auto finished = co_await std::move(loop);
    if (!finished) co_return std::unexpected(walk_task_failed(finished.error()));
    co_return std::move(*finished);
}

} // namespace quillmoor::indexer::source_sync
