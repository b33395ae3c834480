#include "search/content_search.hpp"

#include <atomic>

#include <nlohmann/json.hpp>

#include "search/orchestrator/search_orchestrator.hpp"

namespace quillmoor::search {

namespace {

constexpr std::uint64_t DEFAULT_LOCAL_MAX_RESULTS = 50;

std::atomic<std::uint64_t> SEARCH_ID_COUNTER{0};

provider::SearchOptions local_options(const ContentSearchRequest& request) {
    provider::SearchOptions options;
    options.scope_paths = request.scope_paths;
    options.extensions = request.extensions;
    options.max_results = request.max_results.value_or(DEFAULT_LOCAL_MAX_RESULTS);
    options.sort_order = request.sort_order.value_or(provider::SortOrder::DateModified);
    return options;
}

} // namespace

void to_json(nlohmann::ordered_json& out, const ContentSearchResponse& response) {
    out = nlohmann::ordered_json::object();
    out["results"] = response.results;
    out["search_id"] = response.search_id;
    out["cloud_providers"] = nlohmann::ordered_json::array();
    out["local_timed_out"] = response.local_timed_out;
}

std::expected<std::pair<std::vector<provider::ContentSearchHit>, bool>, std::string>
degrade_local_timeout(orchestrator::SearchOutcome outcome) {
    if (outcome) return std::pair(std::move(*outcome), false);
    if (outcome.error().kind() == provider::SearchError::Kind::Timeout)
        return std::pair(std::vector<provider::ContentSearchHit>{}, true);
    return std::unexpected(outcome.error().display());
}

std::uint64_t next_search_id() { return SEARCH_ID_COUNTER.fetch_add(1) + 1; }

asio::awaitable<std::expected<ContentSearchResponse, std::string>>
content_search(const orchestrator::SearchOrchestrator& orchestrator, ContentSearchRequest request) {
    ContentSearchResponse response;
    if (!request.source_ids || !request.scope_paths.empty()) {
        auto options = local_options(request);
        auto searching = orchestrator.search_content(request.query, std::move(options));
        auto outcome = co_await std::move(searching);
        auto local = degrade_local_timeout(std::move(outcome));
        if (!local) co_return std::unexpected(std::move(local.error()));
        response.results = std::move(local->first);
        response.local_timed_out = local->second;
    }
    response.search_id = next_search_id();
    co_return response;
}

} // namespace quillmoor::search
