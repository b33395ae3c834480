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
#include "indexer/walker/walk_monitor.hpp"

namespace quillmoor::indexer::source_sync {

inline constexpr std::chrono::seconds HEARTBEAT_PERIOD{1};

namespace detail {

// Runs on a strand, so the job's wake-up (posted to the same strand) can only
// land while the loop waits on its timer and is never lost.
template <class V>
asio::awaitable<std::expected<V, std::string>> heartbeat_loop(WalkTask<std::expected<V, std::string>> task,
                                                              std::shared_ptr<walker::WalkMonitor> monitor,
                                                              std::chrono::seconds timeout) {
    auto strand = co_await asio::this_coro::executor;
    auto timer = std::make_shared<asio::steady_timer>(strand);
    task.on_done([timer, strand] { asio::post(strand, [timer] { timer->cancel(); }); });
    StallClock clock(*monitor, timeout);
    for (;;) {
        if (auto finished = task.take()) {
            if (!*finished) co_return std::unexpected(walk_task_failed(finished->error()));
            co_return std::move(**finished);
        }
        if (clock.stalled()) {
            monitor->request_stop(); // the walk's threads end at their next entry
            co_return std::unexpected(stall_message(timeout));
        }
        timer->expires_after(HEARTBEAT_PERIOD);
        asio::error_code ignored;
        co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
}

} // namespace detail

// Awaits a walk running on the blocking pool, checking once a second whether
// it still makes progress (a chunk handed over or a directory finished, as
// `monitor` records). Gives the walk's own result, "Walk task failed: {}" when
// the job failed, or the stall message, after which the walk is told to stop.
template <class V>
asio::awaitable<std::expected<V, std::string>> await_walk_with_heartbeat(WalkTask<std::expected<V, std::string>> task,
                                                                         std::shared_ptr<walker::WalkMonitor> monitor,
                                                                         std::chrono::seconds timeout) {
    auto executor = co_await asio::this_coro::executor;
    auto strand = asio::make_strand(executor);
    // Named first: g++ 12 may destroy a temporary of a co_await expression twice.
    auto loop = asio::co_spawn(strand, detail::heartbeat_loop<V>(std::move(task), std::move(monitor), timeout),
                               asio::use_awaitable);
    auto result = co_await std::move(loop);
    co_return result;
}

} // namespace quillmoor::indexer::source_sync
