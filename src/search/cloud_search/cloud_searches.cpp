/*
 * Searches cloud accounts side by side and turns their endings into events. run_cloud_searches
 * makes one search_and_report task per source, waits for the group, then sends the completion
 * event. Each task goes through search_one_cloud_source, which builds an adapter, runs its search
 * under the limit and reduces a failure to one string. The request's search id travels in every
 * payload, so a receiver can match late events to their search.
 */
#include "search/cloud_search/cloud_searches.hpp"

#include <asio/this_coro.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "search/cloud_search/payloads.hpp"
#include "search/cloud_search/task_group.hpp"
#include "search/orchestrator/time_limit.hpp"
#include "support/events.hpp"
#include "support/log.hpp"

namespace quillmoor::search::cloud_search {

namespace {

using provider::ContentSearchHit;
using AdapterOutcome = CloudSearchResult<std::vector<ContentSearchHit>>;

auto logger() { return support::log::get("quillmoor_lib::search::commands"); }

// Keeps the adapter alive for as long as its search runs, also past an abandoned wait.
asio::awaitable<AdapterOutcome> adapter_search(std::shared_ptr<CloudSearchAdapter> adapter, std::string query,
                                               std::string source_id,
                                               std::optional<std::vector<std::string>> extensions,
                                               std::size_t max_results) {
    auto searching = adapter->search(std::move(query), std::move(source_id), std::move(extensions), max_results);
    co_return co_await std::move(searching);
}

// Folds an exception into an Api error, so that it takes the same path as a provider failure and
// reads "API error: the search ended abnormally".
AdapterOutcome abnormal_end(std::exception_ptr) {
    return std::unexpected(CloudSearchError::api("the search ended abnormally"));
}

// One source's search and its event.
asio::awaitable<bool> search_and_report(std::shared_ptr<events::EventEmitter> emitter, CloudAdapterBuilder builder,
                                        std::uint64_t search_id, models::source::Source source, std::string query,
                                        std::optional<std::vector<std::string>> extensions, std::size_t max_results,
                                        std::chrono::milliseconds limit) {
    // Name and id are copied out first, because source is moved into the search below and the
    // payloads need both afterwards.
    std::string provider = provider_display_name(source);
    std::string source_id = std::to_string(source.id);
    auto searching = search_one_cloud_source(std::move(builder), std::move(source), std::move(query),
                                             std::move(extensions), max_results, limit);
    auto outcome = co_await std::move(searching);
    nlohmann::ordered_json payload;
    if (outcome) {
        payload = CloudSearchResultsPayload{search_id, provider, source_id, std::move(*outcome)};
        (void)emitter->emit(CLOUD_SEARCH_RESULTS, payload);
    } else {
        payload = CloudSearchErrorPayload{search_id, provider, std::move(outcome.error())};
        (void)emitter->emit(CLOUD_SEARCH_ERROR, payload);
    }
    // The value carries no verdict, and a failed search returns true as well; TaskGroup keeps a
    // std::optional<T> for each task, which rules out void.
    co_return true;
}

} // namespace

std::string provider_display_name(const models::source::Source& source) {
    const auto* cloud = source.cloud();
    if (!cloud) return "Unknown";
    // A cloud provider other than Dropbox is named OneDrive, so a further enum value needs its own
    // case here.
    return cloud->provider == models::source::CloudProvider::Dropbox ? "Dropbox" : "OneDrive";
}

asio::awaitable<CloudSearchOutcome> search_one_cloud_source(CloudAdapterBuilder builder, models::source::Source source,
                                                            std::string query,
                                                            std::optional<std::vector<std::string>> extensions,
                                                            std::size_t max_results, std::chrono::milliseconds limit) {
    std::string provider = provider_display_name(source);
    std::string source_id = std::to_string(source.id);
    auto building = builder(std::move(source));
    auto built = co_await std::move(building);
    if (!built) {
        logger()->error("Failed to build cloud adapter for {}: {}", provider, built.error());
        // The builder's reason goes to the log only; the user reads this sentence whatever the
        // cause was.
        co_return std::unexpected(fmt::format("Authentication expired — reconnect your {} account", provider));
    }
    // Shared ownership, because this frame lets go of its reference at the time-out while the task
    // may still be using the adapter.
    std::shared_ptr<CloudSearchAdapter> adapter = std::move(*built);
    auto task = adapter_search(adapter, std::move(query), std::move(source_id), std::move(extensions), max_results);
    auto waiting = orchestrator::await_task_within<AdapterOutcome>(std::move(task), limit, abnormal_end);
    auto finished = co_await std::move(waiting);
    // Two layers are unpacked here: the outer one is empty when the limit ran out, the inner one
    // holds the adapter's hits or its error.
    if (!finished) {
        logger()->warn("Cloud search timed out for {}", provider);
        co_return std::unexpected(std::string("Search timed out"));
    }
    if (!*finished) {
        std::string text = finished->error().display();
        logger()->error("Cloud search error for {}: {}", provider, text);
        co_return std::unexpected(std::move(text));
    }
    co_return std::move(**finished);
}

asio::awaitable<void> run_cloud_searches(std::shared_ptr<events::EventEmitter> emitter, CloudAdapterBuilder builder,
                                         CloudSearchRequest request) {
    std::vector<asio::awaitable<bool>> tasks;
    // Sources are moved, while the query and extensions are copied for each task. Nothing runs
    // during this loop, since asio awaitables start only when spawned, which the TaskGroup
    // constructor does for all of them.
    for (auto& source : request.sources)
        tasks.push_back(search_and_report(emitter, builder, request.search_id, std::move(source), request.query,
                                          request.extensions, request.max_results, request.limit));
    auto executor = co_await asio::this_coro::executor;
    TaskGroup<bool> group(executor, std::move(tasks));
    auto waiting = group.wait();
    // The collected values are dropped; the wait is there to send the completion event after every
    // task has ended, including one that ended with an exception.
    co_await std::move(waiting);
    nlohmann::ordered_json payload = CloudSearchCompletePayload{request.search_id};
    (void)emitter->emit(CLOUD_SEARCH_COMPLETE, payload);
}

} // namespace quillmoor::search::cloud_search
