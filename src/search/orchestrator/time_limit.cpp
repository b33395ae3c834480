#include "search/orchestrator/time_limit.hpp"

#include <exception>
#include <memory>

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace quillmoor::search::orchestrator {

namespace {

// The outcome and the timer that the waiting side sleeps on; only touched on the strand.
struct Race {
    explicit Race(asio::any_io_executor strand) : timer(strand) {}
    asio::steady_timer timer;
    std::optional<SearchOutcome> outcome;
};

SearchOutcome outcome_of(std::exception_ptr error, SearchOutcome outcome) {
    if (!error) return outcome;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return std::unexpected(provider::SearchError::failed(e.what()));
    } catch (...) {
        return std::unexpected(provider::SearchError::failed("the search ended abnormally"));
    }
}

// Runs on the strand, so the search's finish and the timer's expiry are seen in one order.
asio::awaitable<std::optional<SearchOutcome>>
race_on_strand(asio::awaitable<SearchOutcome> search, std::chrono::milliseconds limit, asio::any_io_executor runner) {
    auto strand = co_await asio::this_coro::executor;
    auto race = std::make_shared<Race>(strand);
    race->timer.expires_after(limit);
    asio::co_spawn(runner, std::move(search), [race, strand](std::exception_ptr error, SearchOutcome outcome) {
        asio::post(strand, [race, finished = outcome_of(error, std::move(outcome))]() mutable {
            race->outcome = std::move(finished);
            race->timer.cancel();
        });
    });
    asio::error_code ignored;
    co_await race->timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    co_return std::move(race->outcome);
}

} // namespace

asio::awaitable<std::optional<SearchOutcome>> await_within(asio::awaitable<SearchOutcome> search,
                                                           std::chrono::milliseconds limit) {
    auto executor = co_await asio::this_coro::executor;
    auto strand = asio::make_strand(executor);
    // Named first: g++ 12 may destroy a temporary of a co_await expression twice.
    auto racing = asio::co_spawn(strand, race_on_strand(std::move(search), limit, executor), asio::use_awaitable);
    co_return co_await std::move(racing);
}

} // namespace quillmoor::search::orchestrator
