/*
 * Lets a coroutine wait until index runs of a source have ended, by asking the task manager
 * repeatedly between short timer waits. Both waits share one polling loop and differ only in which
 * runs they ask about; giving up is logged and returned as false.
 */
#include "commands/source/run_wait.hpp"

#include <functional>

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "commands/source/source_work.hpp"
#include "support/log.hpp"

namespace quillmoor::commands::source {

namespace {

constexpr std::chrono::milliseconds POLL_INTERVAL{20};

// Polls `done` until it holds or the limit passes; true when it held.
asio::awaitable<bool> poll_until(std::function<bool()> done) {
    auto deadline = std::chrono::steady_clock::now() + RUN_WIND_DOWN_LIMIT;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // Asked before the deadline is looked at, so a run that ended during the last pause still
    // counts as ended.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) co_return false;
        timer.expires_after(POLL_INTERVAL);
        // A failed wait does not throw; it only brings the next check forward.
        asio::error_code ignored;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
    co_return true;
}

void log_gave_up(std::int64_t source_id) {
    support::log::get(LOG_TARGET)
        ->warn("An earlier index run of source {} did not stop within {}s; going on beside it", source_id,
               RUN_WIND_DOWN_LIMIT.count());
}

} // namespace

asio::awaitable<bool> wait_for_earlier_runs(const indexer::task_manager::IndexingTaskManager& tasks,
                                            const indexer::task_manager::RunLease& lease) {
    // The lambda holds references, so the caller must keep the task manager and the lease alive
    // until this wait finishes.
    auto polling = poll_until([&] { return !tasks.earlier_run_alive(lease); });
    bool ended = co_await std::move(polling);
    if (!ended) log_gave_up(lease.source_id());
    co_return ended;
}

asio::awaitable<bool> wait_for_runs_to_end(const indexer::task_manager::IndexingTaskManager& tasks,
                                           std::int64_t source_id) {
    auto polling = poll_until([&] { return !tasks.any_run_alive(source_id); });
    bool ended = co_await std::move(polling);
    if (!ended) log_gave_up(source_id);
    co_return ended;
}

} // namespace quillmoor::commands::source
