#pragma once

// The content search the interface asks for: the local hits through the
// orchestrator and the number that tells one search's answers from another's.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include "search/orchestrator/time_limit.hpp"
#include "search/provider/search_options.hpp"

namespace quillmoor::search::orchestrator {
class SearchOrchestrator;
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

// The answer: the local hits, the search's number, and whether the local
// search ran out of time. No cloud source is searched, so the list of cloud
// providers that would report later is always empty.
struct ContentSearchResponse {
    std::vector<provider::ContentSearchHit> results;
    std::uint64_t search_id = 0;
    bool local_timed_out = false;
};

// Keys "results", "search_id", "cloud_providers", "local_timed_out", in that order.
void to_json(nlohmann::ordered_json& out, const ContentSearchResponse& response);

// The hits and false; no hits and true for the time-out; any other error as its text.
std::expected<std::pair<std::vector<provider::ContentSearchHit>, bool>, std::string>
degrade_local_timeout(orchestrator::SearchOutcome outcome);

// The next search number of this process: 1 for the first search.
std::uint64_t next_search_id();

// Runs the local search unless the request names sources but no scope
// folders (it then covers cloud sources only), and numbers the search once
// the local part has an answer. A local failure other than the time-out is
// the error text, and takes no number.
asio::awaitable<std::expected<ContentSearchResponse, std::string>>
content_search(const orchestrator::SearchOrchestrator& orchestrator, ContentSearchRequest request);

} // namespace quillmoor::search
