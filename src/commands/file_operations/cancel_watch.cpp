/*
 * Turns a cancellation flag that has to be polled into a stop token. A coroutine looks at the
 * registered operation about every 100 ms and requests a stop once it is cancelled. It shares its
 * state with the watch object, whose destructor only sets a flag and does not wait.
 */
#include "commands/file_operations/cancel_watch.hpp"

#include <atomic>
#include <chrono>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

namespace quillmoor::commands::file_operations {

struct CancelWatch::State {
    State(operations::lock::OperationRegistry& registry, std::string id) : running(registry, std::move(id)) {}
    operations::lock::OperationRegistry::Running running;
    std::stop_source stop;
    std::atomic<bool> done = false;
};

namespace {

constexpr std::chrono::milliseconds WATCH_TICK{100};

// The pointer is taken by value so the coroutine holds its own share of the state; a reference
// could dangle once the CancelWatch is gone.
asio::awaitable<void> watch_for_cancel(std::shared_ptr<CancelWatch::State> state) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (!state->done.load()) {
        if (state->running.cancelled()) {
            state->stop.request_stop();
            co_return;
        }
        timer.expires_after(WATCH_TICK);
        co_await timer.async_wait(asio::use_awaitable);
    }
}

} // namespace

CancelWatch::CancelWatch(const asio::any_io_executor& executor, operations::lock::OperationRegistry& registry,
                         std::string operation_id)
    : m_state(std::make_shared<State>(registry, std::move(operation_id))) {
    asio::co_spawn(executor, watch_for_cancel(m_state), asio::detached);
}

CancelWatch::~CancelWatch() { m_state->done = true; }

std::stop_token CancelWatch::token() const { return m_state->stop.get_token(); }

// Asks the registration directly as well, so a cancel shows here before the next tick has raised
// the token.
bool CancelWatch::cancelled() const { return m_state->running.cancelled() || m_state->stop.stop_requested(); }

} // namespace quillmoor::commands::file_operations
