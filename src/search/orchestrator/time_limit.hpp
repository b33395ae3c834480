#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "search/provider/content_search_hit.hpp"
#include "search/provider/search_error.hpp"

namespace quillmoor::search::orchestrator {

using SearchOutcome = provider::SearchResult<std::vector<provider::ContentSearchHit>>;

namespace detail {

// The outcome and the timer that the waiting side sleeps on; only touched on the strand.
template <class T> struct Race {
    explicit Race(asio::any_io_executor strand) : timer(strand) {}
    asio::steady_timer timer;
    std::optional<T> outcome;
};

// Runs on the strand, so the task's finish and the timer's expiry are seen in one order.
template <class T> asio::awaitable<std::optional<T>> race_on_strand(asio::awaitable<T> task,
                                                                    std::chrono::milliseconds limit,
                                                                    asio::any_io_executor runner,
                                                                    std::function<T(std::exception_ptr)> on_exception) {
    auto strand = co_await asio::this_coro::executor;
    auto race = std::make_shared<Race<T>>(strand);
    race->timer.expires_after(limit);
    asio::co_spawn(runner, std::move(task),
                   [race, strand, on_exception = std::move(on_exception)](std::exception_ptr error, T outcome) {
                       std::optional<T> finished;
                       if (error)
                           finished.emplace(on_exception(error));
                       else
                           finished.emplace(std::move(outcome));
                       asio::post(strand, [race, finished = std::move(*finished)]() mutable {
                           race->outcome = std::move(finished);
                           race->timer.cancel();
                       });
                   });
    asio::error_code ignored;
    co_await race->timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    co_return std::move(race->outcome);
}

} // namespace detail

// Starts `task` as a task of its own and waits for it at most `limit`: its
// outcome, or nullopt when the limit came first. The task is not waited for
// after that; the caller tells it to stop. An exception that ends the task
// becomes the outcome `on_exception` makes of it.
template <class T>
asio::awaitable<std::optional<T>> await_task_within(asio::awaitable<T> task, std::chrono::milliseconds limit,
                                                    std::function<T(std::exception_ptr)> on_exception) {
    auto executor = co_await asio::this_coro::executor;
    auto strand = asio::make_strand(executor);
    // Named first: g++ 12 may destroy a temporary of a co_await expression twice.
    auto racing =
        asio::co_spawn(strand, detail::race_on_strand<T>(std::move(task), limit, executor, std::move(on_exception)),
                       asio::use_awaitable);
    co_return co_await std::move(racing);
}

// await_task_within for a local search: an exception becomes SearchError::failed.
asio::awaitable<std::optional<SearchOutcome>> await_within(asio::awaitable<SearchOutcome> search,
                                                           std::chrono::milliseconds limit);

} // namespace quillmoor::search::orchestrator
