/*
 * Answers a content search with the local hits and the cloud accounts to search afterwards.
 * content_search runs the orchestrator, takes a number, reads the sources through run_blocking and
 * filters them. It starts no cloud search itself: the selected sources go back to the caller in
 * the outcome, beside the response. The state shared between searches here is the process-wide
 * counter behind next_search_id.
 */
#include "search/content_search.hpp"

#include <algorithm>
#include <atomic>

#include <nlohmann/json.hpp>

#include "persistence/db/database.hpp"
#include "persistence/sources/sources.hpp"
#include "search/cloud_search/cloud_search_adapter.hpp"
#include "search/orchestrator/search_orchestrator.hpp"
#include "support/runtime.hpp"

namespace quillmoor::search {

namespace {

// Applies to the local search alone; the cloud default is the separate DEFAULT_CLOUD_MAX_RESULTS.
constexpr std::uint64_t DEFAULT_LOCAL_MAX_RESULTS = 50;

// Atomic, so searches running on different threads cannot draw the same number.
std::atomic<std::uint64_t> SEARCH_ID_COUNTER{0};

provider::SearchOptions local_options(const ContentSearchRequest& request) {
    provider::SearchOptions options;
    options.scope_paths = request.scope_paths;
    options.extensions = request.extensions;
    options.max_results = request.max_results.value_or(DEFAULT_LOCAL_MAX_RESULTS);
    options.sort_order = request.sort_order.value_or(provider::SortOrder::DateModified);
    return options;
}

using models::source::Source;
using models::source::SyncStatus;
using SourceList = std::expected<std::vector<Source>, std::string>;

asio::awaitable<SourceList> read_sources(support::Runtime& runtime, persistence::store::Database db) {
    // The job owns its Database object, so it does not lean on the caller's reference while it
    // runs.
    auto job = [db = std::move(db)]() -> SourceList { return persistence::sources::get_sources(db); };
    auto reading = runtime.run_blocking(std::move(job));
    co_return co_await std::move(reading);
}

} // namespace

void to_json(nlohmann::ordered_json& out, const CloudProviderInfo& info) {
    out = nlohmann::ordered_json::object();
    out["provider"] = info.provider;
    out["source_id"] = info.source_id;
}

void to_json(nlohmann::ordered_json& out, const ContentSearchResponse& response) {
    out = nlohmann::ordered_json::object();
    out["results"] = response.results;
    out["search_id"] = response.search_id;
    // Set before the loop so that the key is present as [] when no cloud source was selected.
    out["cloud_providers"] = nlohmann::ordered_json::array();
    for (const auto& info : response.cloud_providers) out["cloud_providers"].push_back(info);
    out["local_timed_out"] = response.local_timed_out;
}

std::vector<Source> searchable_cloud_sources(const std::vector<Source>& sources,
                                             const std::optional<std::vector<std::uint64_t>>& source_ids) {
    std::vector<Source> selected;
    for (const auto& source : sources) {
        if (!source.cloud()) continue;
        if (source.sync_status == SyncStatus::AuthRequired || source.sync_status == SyncStatus::Disconnected) continue;
        // No list lets every remaining cloud source through, while a present but empty list
        // selects none.
        if (source_ids && std::ranges::find(*source_ids, static_cast<std::uint64_t>(source.id)) == source_ids->end())
            continue;
        selected.push_back(source);
    }
    return selected;
}

std::expected<std::pair<std::vector<provider::ContentSearchHit>, bool>, std::string>
degrade_local_timeout(orchestrator::SearchOutcome outcome) {
    if (outcome) return std::pair(std::move(*outcome), false);
    // A time-out becomes an ordinary result, so content_search still goes on to the cloud sources;
    // the true ends up in local_timed_out.
    if (outcome.error().kind() == provider::SearchError::Kind::Timeout)
        return std::pair(std::vector<provider::ContentSearchHit>{}, true);
    return std::unexpected(outcome.error().display());
}

// fetch_add returns the value before the addition, so the first call gets 0 and returns 1; 0
// remains the response's unnumbered default.
std::uint64_t next_search_id() { return SEARCH_ID_COUNTER.fetch_add(1) + 1; }

asio::awaitable<std::expected<ContentSearchOutcome, std::string>>
content_search(const orchestrator::SearchOrchestrator& orchestrator, support::Runtime& runtime,
               const persistence::store::Database& db, ContentSearchRequest request) {
    ContentSearchOutcome outcome;
    auto& response = outcome.response;
    // With source_ids {3} and no scope folders the local part is skipped, leaving results empty
    // and local_timed_out false. Without source_ids it runs even when scope_paths is empty.
    if (!request.source_ids || !request.scope_paths.empty()) {
        auto options = local_options(request);
        auto searching = orchestrator.search_content(request.query, std::move(options));
        auto searched = co_await std::move(searching);
        auto local = degrade_local_timeout(std::move(searched));
        if (!local) co_return std::unexpected(std::move(local.error()));
        response.results = std::move(local->first);
        response.local_timed_out = local->second;
    }
    response.search_id = next_search_id();

    auto reading = read_sources(runtime, db);
    auto sources = co_await std::move(reading);
    if (!sources) co_return std::unexpected(std::move(sources.error()));
    outcome.cloud_sources = searchable_cloud_sources(*sources, request.source_ids);
    // Built in the order of cloud_sources, so equal positions in both lists mean the same account.
    // The id is written as the same decimal text that the result events carry, which lets a
    // receiver pair them.
    for (const auto& source : outcome.cloud_sources)
        response.cloud_providers.push_back(
            CloudProviderInfo{cloud_search::provider_display_name(source), std::to_string(source.id)});
    co_return outcome;
}

} // namespace quillmoor::search
