/*
 * Runs a local search from the provider's answer to the final list, and keeps the registry of
 * source roots that gives hits their source ids. Registering and removing change the registry
 * first and the provider second. A search races the provider against the time limit, then
 * attributes, merges, sorts and cuts the hits. The registry mutex is released before each wait on
 * the provider, so a slow provider never blocks other registry users.
 */
#include "search/orchestrator/search_orchestrator.hpp"

#include <mutex>

#include <nlohmann/json.hpp>

#include "search/orchestrator/log.hpp"
#include "search/orchestrator/time_limit.hpp"

namespace quillmoor::search::orchestrator {

namespace {

using provider::ContentSearchHit;
using provider::SearchResult;

// Holds the provider for as long as its search runs, also past an abandoned wait.
asio::awaitable<SearchOutcome> provider_search(std::shared_ptr<provider::ContentSearchProvider> provider,
                                               std::string query, provider::SearchOptions options,
                                               std::shared_ptr<provider::SearchCancellation> cancel) {
    auto search = provider->search(std::move(query), std::move(options), std::move(cancel));
    co_return co_await std::move(search);
}

// The query as a quoted JSON string, so quotes and control characters in it stay readable.
std::string quoted(const std::string& query) {
    // The replace handler substitutes invalid UTF-8 in the query; the default strict handler would
    // throw while the time-out is being logged.
    return nlohmann::json(query).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void log_time_out(std::int64_t seconds, const std::string& query, std::size_t max_results) {
    logger()->warn("local search timed out after {}s for query {} (max_results {}); continuing without local results",
                   seconds, quoted(query), max_results);
}

} // namespace

SearchOrchestrator::SearchOrchestrator(std::shared_ptr<provider::ContentSearchProvider> provider,
                                       std::chrono::milliseconds time_limit)
    : m_provider(std::move(provider)), m_registry(std::make_shared<Registry>()), m_time_limit(time_limit) {}

asio::awaitable<SearchResult<void>> SearchOrchestrator::register_source(std::string source_id, std::string root) {
    {
        std::unique_lock lock(m_registry->mutex);
        // The id and root are copied here because the provider call below moves them away.
        m_registry->roots.insert_or_assign(source_id, root);
    }
    auto told = m_provider->register_source(std::move(source_id), std::move(root));
    co_return co_await std::move(told);
}

asio::awaitable<SearchResult<void>> SearchOrchestrator::remove_source(std::string source_id) {
    {
        std::unique_lock lock(m_registry->mutex);
        m_registry->roots.erase(source_id);
    }
    auto told = m_provider->remove_source(std::move(source_id));
    co_return co_await std::move(told);
}

// The members are used again after the wait, so the orchestrator must outlive the awaitable.
asio::awaitable<SearchResult<std::vector<ContentSearchHit>>>
SearchOrchestrator::search_content(std::string query, provider::SearchOptions options) const {
    auto cancel = std::make_shared<provider::SearchCancellation>();
    // The query and options are passed as copies, since the log line and the finishing steps still
    // need them after the wait.
    auto waiting = await_within(provider_search(m_provider, query, options, cancel), m_time_limit);
    auto finished = co_await std::move(waiting);
    // Two layers of result: an empty optional means the limit came first, while an error inside it
    // is the provider's own failure and is passed on unchanged.
    if (!finished) {
        cancel->cancel();
        // Whole seconds, rounded down: a limit of 1500 ms is reported as 1.
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_time_limit).count();
        log_time_out(seconds, query, options.max_results);
        co_return std::unexpected(provider::SearchError::timeout(seconds));
    }
    if (!*finished) co_return std::unexpected(std::move(finished->error()));
    co_return finish(std::move(**finished), options);
}

// Attribution, one hit per path, order, cut: the steps after the provider answered.
std::vector<ContentSearchHit> SearchOrchestrator::finish(std::vector<ContentSearchHit> hits,
                                                         const provider::SearchOptions& options) const {
    {
        // A shared lock lets several searches attribute hits at once and only keeps out
        // registration and removal.
        std::shared_lock lock(m_registry->mutex);
        attribute_hits(hits, m_registry->roots);
    }
    merge_duplicates(hits);
    sort_results(hits, options.sort_order);
    // The cut comes last, so duplicates take up no places and the best hits in the chosen order
    // survive. With a maximum of 2, hits a, a, b, c merge to three and two of those remain.
    if (hits.size() > options.max_results) hits.resize(options.max_results);
    return hits;
}

} // namespace quillmoor::search::orchestrator
