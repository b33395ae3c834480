/*
 * Stands in for a content-search provider: each call is logged first, then answered from the
 * public fields the test has set. An error field, when set, wins over the normal answer. The log,
 * the last options and the release counter can be read from the test's thread while coroutines run
 * elsewhere, so they sit behind a mutex or are atomic; the public fields have no such guard and
 * should be set before calls start.
 */
#include "helpers/fake_search_provider.hpp"

#include <chrono>
#include <thread>

#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace quillmoor::testing {

using search::provider::ContentSearchHit;
using search::provider::SearchResult;

void FakeSearchProvider::record(std::string call) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(call));
}

asio::awaitable<SearchResult<void>> FakeSearchProvider::register_source(std::string source_id, std::string root) {
    record("register " + source_id + " " + root);
    // The hook runs after the call is logged and with the mutex released, so it may itself read
    // calls().
    if (on_register) on_register(source_id);
    if (register_error) co_return std::unexpected(*register_error);
    co_return SearchResult<void>{};
}

asio::awaitable<SearchResult<void>> FakeSearchProvider::remove_source(std::string source_id) {
    record("remove " + source_id);
    if (remove_error) co_return std::unexpected(*remove_error);
    co_return SearchResult<void>{};
}

asio::awaitable<SearchResult<std::vector<ContentSearchHit>>>
FakeSearchProvider::search(std::string query, search::provider::SearchOptions options,
                           std::shared_ptr<search::provider::SearchCancellation> cancel) {
    record("search " + query);
    {
        // The lock has its own block so that it is not held across the co_await below.
        std::lock_guard lock(m_mutex);
        m_last_options = options;
    }
    if (hang) {
        auto executor = co_await asio::this_coro::executor;
        // The hour only stands for "never" within a test. The timer is shared because the cancel
        // callback holds it too and may outlive this coroutine.
        auto timer = std::make_shared<asio::steady_timer>(executor, std::chrono::hours(1));
        // Cancellation may arrive on another thread, and a timer is not safe for concurrent use,
        // so the cancel is posted to the timer's executor.
        cancel->on_cancel([timer] { asio::post(timer->get_executor(), [timer] { timer->cancel(); }); });
        asio::error_code ignored;
        // A cancelled wait completes with an error; redirecting it into a variable keeps it from
        // being thrown, so the lines below still run.
        co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        ++m_released;
        co_return std::unexpected(search::provider::SearchError::failed("cancelled"));
    }
    if (search_error) co_return std::unexpected(*search_error);
    co_return hits;
}

asio::awaitable<SearchResult<search::provider::ProviderStatus>> FakeSearchProvider::health_check() {
    record("health");
    co_return status;
}

std::vector<std::string> FakeSearchProvider::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::optional<search::provider::SearchOptions> FakeSearchProvider::last_options() const {
    std::lock_guard lock(m_mutex);
    return m_last_options;
}

bool FakeSearchProvider::wait_released() const {
    // Polls up to 500 times at 10 ms, about five seconds in all, and stops as soon as a search has
    // been released.
    for (int i = 0; i < 500 && m_released == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return m_released > 0;
}

ContentSearchHit make_hit(std::string path, search::provider::MatchType type, std::int64_t modified_at,
                          std::uint64_t size) {
    ContentSearchHit hit;
    hit.path = std::move(path);
    hit.match_type = type;
    hit.modified_at = modified_at;
    hit.size = size;
    return hit;
}

} // namespace quillmoor::testing
