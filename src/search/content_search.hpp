#pragma once

// The content search the interface asks for: the local hits through the
// orchestrator, the number that tells one search's answers from another's,
// and the cloud accounts whose provider searches report later by event.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include "models/source.hpp"
#include "search/orchestrator/time_limit.hpp"
#include "search/provider/search_options.hpp"

namespace quillmoor::search::orchestrator {
class SearchOrchestrator;
}

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::support {
class Runtime;
}

namespace quillmoor::search {

// What "content_search" was asked, as decoded from its arguments.
struct ContentSearchRequest {
    std::string query;
    std::vector<std::string> scope_paths;
    std::optional<std::vector<std::string>> extensions;
    std::optional<std::vector<std::uint64_t>> source_ids;
    std::optional<std::uint64_t> max_results;
    std::optional<provider::SortOrder> sort_order;
};

// One cloud source whose hits follow by event.
struct CloudProviderInfo {
    std::string provider; // "Dropbox" or "OneDrive"
    std::string source_id;
};

// The answer: the local hits, the search's number, the cloud sources being
// searched in the background, and whether the local search ran out of time.
struct ContentSearchResponse {
    std::vector<provider::ContentSearchHit> results;
    std::uint64_t search_id = 0;
    std::vector<CloudProviderInfo> cloud_providers;
    bool local_timed_out = false;
};

// The answer and the sources its background part is to search, in order.
struct ContentSearchOutcome {
    ContentSearchResponse response;
    std::vector<models::source::Source> cloud_sources;
};

// Each selected cloud account is asked for this many hits unless the request says.
inline constexpr std::uint64_t DEFAULT_CLOUD_MAX_RESULTS = 200;

// Keys "provider", "source_id".
void to_json(nlohmann::ordered_json& out, const CloudProviderInfo& info);
// Keys "results", "search_id", "cloud_providers", "local_timed_out", in that order.
void to_json(nlohmann::ordered_json& out, const ContentSearchResponse& response);

// The cloud sources of `sources` a search covers, in their order: neither
// waiting for a new sign-in nor disconnected, and listed in `source_ids`
// when that is given.
std::vector<models::source::Source>
searchable_cloud_sources(const std::vector<models::source::Source>& sources,
                         const std::optional<std::vector<std::uint64_t>>& source_ids);

// The hits and false; no hits and true for the time-out; any other error as its text.
std::expected<std::pair<std::vector<provider::ContentSearchHit>, bool>, std::string>
degrade_local_timeout(orchestrator::SearchOutcome outcome);

// The next search number of this process: 1 for the first search.
std::uint64_t next_search_id();

// Runs the local search unless the request names sources but no scope
// folders (it then covers cloud sources only), numbers the search once the
// local part has an answer, then picks the cloud sources from the catalogue.
// A local failure other than the time-out is the error text, and takes no
// number; a failed source read is its text, after the number was taken.
asio::awaitable<std::expected<ContentSearchOutcome, std::string>>
content_search(const orchestrator::SearchOrchestrator& orchestrator, support::Runtime& runtime,
               const persistence::store::Database& db, ContentSearchRequest request);

} // namespace quillmoor::search
