#include "mcp/tools/content_search.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "mcp/tools/read_gate.hpp"
#include "persistence/sources/sources.hpp"

namespace quillmoor::mcp::tools {

namespace json = support::json;
using models::source::Source;
using models::source::SyncStatus;

namespace {

using SourceList = std::expected<std::vector<Source>, std::string>;

bool selected(const Source& source, const map::FileFilterInput& filter) {
    if (!filter.source_ids || filter.source_ids->empty()) return true;
    return std::ranges::find(*filter.source_ids, source.id) != filter.source_ids->end();
}

std::string provider_name(models::source::CloudProvider provider) {
    return provider == models::source::CloudProvider::Dropbox ? "Dropbox" : "OneDrive";
}

// One cloud source whose search could not run, as "cloud_errors" lists it.
json::OrderedJson cloud_issue(const Source& source, std::string message) {
    return json::OrderedJson{
        {"provider", provider_name(source.cloud()->provider)}, {"source_id", source.id}, {"error", std::move(message)}};
}

} // namespace

// Neither a local content index nor the providers' search is part of this
// version: a call that needs the local index fails as a search whose backend
// is unavailable, and each cloud source is reported in "cloud_errors".
asio::awaitable<ToolOutcome> search_content(const ToolServices& services, map::SearchInput input) {
    if (!map::has_text(input.filter.query)) co_return tool_error("content search requires a non-empty query");
    auto waiting = db_slot();
    auto permit = co_await std::move(waiting);
    auto job = [db = services.db]() -> SourceList { return persistence::sources::get_sources(db); };
    auto reading = services.runtime->run_blocking(std::move(job));
    auto sources = co_await std::move(reading);
    permit.release();
    if (!sources) co_return database_error(sources.error());

    auto issues = json::OrderedJson::array();
    bool local_roots = false;
    for (const auto& source : *sources) {
        if (!selected(source, input.filter)) continue;
        if (source.local()) local_roots = true;
        bool searchable_cloud = source.cloud() && source.sync_status != SyncStatus::AuthRequired &&
                                source.sync_status != SyncStatus::Disconnected;
        if (searchable_cloud)
            issues.push_back(cloud_issue(
                source, fmt::format("Failed to build cloud adapter for {}: cloud search is not available in this "
                                    "version",
                                    provider_name(source.cloud()->provider))));
    }
    if (local_roots)
        co_return tool_error(
            "Content search failed: Search backend unavailable: local content search is not available in this version");
    co_return json_result(json::OrderedJson{{"hits", json::OrderedJson::array()}, {"cloud_errors", std::move(issues)}});
}

} // namespace quillmoor::mcp::tools
