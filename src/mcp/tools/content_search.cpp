/*
 * Searches file contents in the local index and in cloud sources, and answers with one merged list
 * of hits. search_content reads the source list once, hands the cloud searches to a task group,
 * awaits the local search, then collects the group, so the two kinds of search can overlap. Cloud
 * outcomes are matched to their sources by position alone, so both lists must keep the same order
 * and length. Partial failures travel beside the hits; once the sources are read, the call fails
 * as a whole only if the local search failed and no cloud source answered.
 */
#include "mcp/tools/content_search.hpp"

#include <algorithm>

#include <asio/this_coro.hpp>

#include <fmt/format.h>

#include "mcp/tools/read_gate.hpp"
#include "persistence/sources/sources.hpp"
#include "search/cloud_search/cloud_searches.hpp"
#include "search/cloud_search/task_group.hpp"
#include "search/content_search.hpp"
#include "search/orchestrator/search_orchestrator.hpp"

namespace quillmoor::mcp::tools {

namespace json = support::json;
using models::source::Source;
using models::source::SyncStatus;
using search::provider::ContentSearchHit;
using search::provider::SortOrder;

namespace {

using SourceList = std::expected<std::vector<Source>, std::string>;
using LocalHits = search::provider::SearchResult<std::vector<ContentSearchHit>>;

// An absent id list and an empty one both mean no restriction. wire_ids reads them the same way,
// which keeps the local and cloud selections in step.
bool selected(const Source& source, const map::FileFilterInput& filter) {
    if (!filter.source_ids || filter.source_ids->empty()) return true;
    return std::ranges::find(*filter.source_ids, source.id) != filter.source_ids->end();
}

// One cloud source whose search could not run, as "cloud_errors" lists it.
json::OrderedJson cloud_issue(const Source& source, std::string message) {
    // nothing_searched reads these three keys back by name, so a renamed key must change there
    // too.
    return json::OrderedJson{{"provider", search::cloud_search::provider_display_name(source)},
                             {"source_id", source.id},
                             {"error", std::move(message)}};
}

using search::cloud_search::CloudSearchOutcome;
using CloudTasks = search::cloud_search::TaskGroup<CloudSearchOutcome>;

// Fails as soon as it is awaited, giving a process without cloud search the same per-source error
// entries as a search that failed. The source is taken by value because the coroutine body runs
// after the caller's loop has moved on.
asio::awaitable<CloudSearchOutcome> no_cloud_search(Source source) {
    co_return std::unexpected(fmt::format("Failed to build cloud adapter for {}: cloud search is not available "
                                          "in this process",
                                          search::cloud_search::provider_display_name(source)));
}

// The cloud sources the call covers, in list order, each already searching.
std::vector<asio::awaitable<CloudSearchOutcome>>
cloud_searches(const ToolServices& services, const std::vector<Source>& cloud_sources, const std::string& query,
               const std::optional<std::vector<std::string>>& extensions, std::size_t max_results) {
    std::vector<asio::awaitable<CloudSearchOutcome>> tasks;
    // Both branches push exactly one task, so task i belongs to cloud_sources[i]. Skipping a
    // source here would make merge_cloud blame the wrong one.
    for (const auto& source : cloud_sources) {
        if (services.cloud_search)
            tasks.push_back(search::cloud_search::search_one_cloud_source(services.cloud_search, source, query,
                                                                          extensions, max_results));
        else
            tasks.push_back(no_cloud_search(source));
    }
    return tasks;
}

// Gives nullopt, not an empty list, when the filter names no sources; otherwise the ids in the
// unsigned form that searchable_cloud_sources is given.
std::optional<std::vector<std::uint64_t>> wire_ids(const map::FileFilterInput& filter) {
    if (!filter.source_ids || filter.source_ids->empty()) return std::nullopt;
    std::vector<std::uint64_t> ids;
    for (auto id : *filter.source_ids) ids.push_back(static_cast<std::uint64_t>(id));
    return ids;
}

// Every cloud answer in source order: hits appended, failures listed; a
// task that ended abnormally adds nothing. Answers how many sources answered.
std::size_t merge_cloud(std::vector<std::optional<CloudSearchOutcome>> outcomes, const std::vector<Source>& sources,
                        std::vector<ContentSearchHit>& hits, json::OrderedJson& issues) {
    std::size_t answered = 0;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        // Three cases per slot: no outcome at all, a list of hits, or an error. An empty list
        // still counts as an answer, so outcomes of 5 hits, an error and 0 hits return 2 and add
        // one issue.
        if (!outcomes[i]) continue;
        if (*outcomes[i]) {
            ++answered;
            std::move((*outcomes[i])->begin(), (*outcomes[i])->end(), std::back_inserter(hits));
        } else {
            issues.push_back(cloud_issue(sources[i], std::move(outcomes[i]->error())));
        }
    }
    return answered;
}

// The tool error of a call in which nothing was searched: the local failure,
// then each cloud source that failed.
ToolOutcome nothing_searched(const std::string& local_failure, const json::OrderedJson& issues) {
    std::string text = fmt::format("Content search failed: {}", local_failure);
    // Each issue adds one clause, so a failed source with id 3 reads "; <provider> source 3:
    // <error>". The id is a JSON number, hence dump() and not get<std::string>().
    for (const auto& issue : issues)
        text += fmt::format("; {} source {}: {}", issue["provider"].get<std::string>(), issue["source_id"].dump(),
                            issue["error"].get<std::string>());
    return tool_error(std::move(text));
}

// The roots of the selected local sources, in list order. A source being
// removed is gone for the user already.
std::vector<std::string> local_roots(const std::vector<Source>& sources, const map::FileFilterInput& filter) {
    std::vector<std::string> roots;
    // local() is tested first because it is null for a source that isn't local, and its path is
    // read in the body.
    for (const auto& source : sources)
        if (source.local() && source.sync_status != SyncStatus::Removing && selected(source, filter))
            roots.push_back(source.local()->path);
    return roots;
}

// Name and size map directly; every other key, and an absent one, falls back to the modification
// date.
SortOrder content_order(std::optional<map::SearchSortInput> sort_by) {
    if (sort_by == map::SearchSortInput::Name) return SortOrder::Name;
    if (sort_by == map::SearchSortInput::Size) return SortOrder::Size;
    return SortOrder::DateModified;
}

// The permit lives only as long as this coroutine, so the database slot is free again before any
// search starts.
asio::awaitable<SourceList> read_sources(const ToolServices& services) {
    auto waiting = db_slot();
    auto permit = co_await std::move(waiting);
    auto job = [db = services.db]() -> SourceList { return persistence::sources::get_sources(db); };
    auto reading = services.runtime->run_blocking(std::move(job));
    co_return co_await std::move(reading);
}

// The orchestrator's hits (attributed, one per path, ordered, cut), or why
// the local index gave none: unavailable, failed, or out of time (which the
// orchestrator has logged).
asio::awaitable<LocalHits> search_local(const ToolServices& services, std::string query,
                                        search::provider::SearchOptions options) {
    // A missing index becomes an ordinary search error, so search_content handles it like a failed
    // search and can still return cloud hits.
    if (!services.search)
        co_return std::unexpected(search::provider::SearchError::unavailable("no content index in this process"));
    auto searching = services.search->search_content(std::move(query), std::move(options));
    co_return co_await std::move(searching);
}

} // namespace

asio::awaitable<ToolOutcome> search_content(const ToolServices& services, map::SearchInput input) {
    if (!map::has_text(input.filter.query)) co_return tool_error("content search requires a non-empty query");
    search::provider::SearchOptions options;
    // A limit above the maximum is lowered without an error, and an absent one takes the default.
    options.max_results = std::min(input.max_results.value_or(map::DEFAULT_MAX_RESULTS), map::MAX_MAX_RESULTS);
    options.sort_order = content_order(input.sort_by);
    options.extensions = input.filter.extensions;

    auto reading = read_sources(services);
    auto sources = co_await std::move(reading);
    if (!sources) co_return database_error(sources.error());
    std::string query = input.filter.query.value_or("");
    auto cloud_sources = search::searchable_cloud_sources(*sources, wire_ids(input.filter));
    auto executor = co_await asio::this_coro::executor;
    // Must come before the local search is awaited: built after it, the group could not start its
    // searches until the local index had finished. Each source gets the full limit, since it can't
    // be known which one holds the best hits.
    CloudTasks cloud(executor, cloud_searches(services, cloud_sources, query, options.extensions, options.max_results));
    options.scope_paths = local_roots(*sources, input.filter);

    // A local index that did not answer is never an empty success: the
    // assistant would report that no file holds the words.
    std::vector<ContentSearchHit> hits;
    std::optional<std::string> local_failure;
    // With no local root selected the index isn't asked at all, and local_failure stays empty
    // because nothing local went wrong.
    if (!options.scope_paths.empty()) {
        // Passed as a copy: the sort order and the limit are needed again for the merged list.
        auto searching = search_local(services, query, options);
        auto local = co_await std::move(searching);
        if (local)
            hits = std::move(*local);
        else
            local_failure = local.error().display();
    }
    auto issues = json::OrderedJson::array();
    auto collecting = cloud.wait();
    // Awaited even after a local failure, because the number of cloud answers decides between an
    // error and a partial result.
    auto answered = merge_cloud(co_await std::move(collecting), cloud_sources, hits, issues);
    // One cloud source that answered, even with no hits, is enough to keep the call a success; the
    // local failure is then reported as local_error.
    if (local_failure && answered == 0) co_return nothing_searched(*local_failure, issues);
    // Sorting must precede the cut. Cloud hits are appended after the local ones, so with a limit
    // of 50 and 50 local hits, cutting first would drop every cloud hit, however well it ranks.
    search::orchestrator::sort_results(hits, options.sort_order);
    if (hits.size() > options.max_results) hits.resize(options.max_results);
    // cloud_errors is present even when empty, while local_error appears only if the local search
    // failed.
    json::OrderedJson answer{{"hits", std::move(hits)}, {"cloud_errors", std::move(issues)}};
    if (local_failure) answer["local_error"] = "local files were not searched: " + *local_failure;
    co_return json_result(answer);
}

} // namespace quillmoor::mcp::tools
