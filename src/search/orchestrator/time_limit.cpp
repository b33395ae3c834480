/*
 * Fits the generic time-limited wait to local searches by supplying the handler that turns an
 * exception into a failed outcome.
 */
#include "search/orchestrator/time_limit.hpp"

namespace quillmoor::search::orchestrator {

namespace {

SearchOutcome outcome_of(std::exception_ptr error) {
    try {
        // Rethrowing gives access to the stored exception; one not derived from std::exception has
        // no what(), so it gets a fixed text.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return std::unexpected(provider::SearchError::failed(e.what()));
    } catch (...) {
        return std::unexpected(provider::SearchError::failed("the search ended abnormally"));
    }
}

} // namespace

asio::awaitable<std::optional<SearchOutcome>> await_within(asio::awaitable<SearchOutcome> search,
                                                           std::chrono::milliseconds limit) {
    auto waiting = await_task_within<SearchOutcome>(std::move(search), limit, outcome_of);
    co_return co_await std::move(waiting);
}

} // namespace quillmoor::search::orchestrator
