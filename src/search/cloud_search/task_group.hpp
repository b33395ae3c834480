#pragma once

// Tasks started together on the runtime and collected in start order once
// all have ended. Starting is not waiting: the caller may do other work in
// between, and a task keeps running even if nobody collects it.

#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

namespace quillmoor::search::cloud_search {

template <class T> class TaskGroup {
public:
    // Starts every task at once on `executor`.
    TaskGroup(asio::any_io_executor executor, std::vector<asio::awaitable<T>> tasks)
        : m_state(std::make_shared<State>(asio::make_strand(executor), tasks.size())) {
        for (std::size_t i = 0; i < tasks.size(); ++i)
            asio::co_spawn(executor, std::move(tasks[i]), [state = m_state, i](std::exception_ptr error, T outcome) {
                std::optional<T> kept;
                if (!error) kept.emplace(std::move(outcome));
                asio::post(state->strand, [state, i, kept = std::move(kept)]() mutable {
                    state->outcomes[i] = std::move(kept);
                    if (--state->pending == 0) state->timer.cancel();
                });
            });
    }

    // Every outcome in start order once all tasks have ended; none for a
    // task that ended with an exception. Called once.
    asio::awaitable<std::vector<std::optional<T>>> wait() {
        auto collecting = asio::co_spawn(m_state->strand, collect(m_state), asio::use_awaitable);
        co_return co_await std::move(collecting);
    }

private:
    struct State {
        State(asio::strand<asio::any_io_executor> on, std::size_t count)
            : strand(on), timer(on), outcomes(count), pending(count) {}
        asio::strand<asio::any_io_executor> strand;
        asio::steady_timer timer;
        std::vector<std::optional<T>> outcomes;
        std::size_t pending;
    };

    // Runs on the strand, where the outcomes are written.
    static asio::awaitable<std::vector<std::optional<T>>> collect(std::shared_ptr<State> state) {
        while (state->pending > 0) {
            state->timer.expires_at(asio::steady_timer::time_point::max());
            asio::error_code ignored;
            co_await state->timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        }
        co_return std::move(state->outcomes);
    }

    std::shared_ptr<State> m_state;
};

} // namespace quillmoor::search::cloud_search
