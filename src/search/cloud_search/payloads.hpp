#pragma once

// The payloads of the three events a content search's cloud part sends.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "search/provider/content_search_hit.hpp"

namespace quillmoor::search::cloud_search {

inline constexpr const char* CLOUD_SEARCH_RESULTS = "cloud-search-results";
inline constexpr const char* CLOUD_SEARCH_ERROR = "cloud-search-error";
inline constexpr const char* CLOUD_SEARCH_COMPLETE = "cloud-search-complete";

struct CloudSearchResultsPayload {
    std::uint64_t search_id = 0;
    std::string provider;
    std::string source_id;
    std::vector<provider::ContentSearchHit> results;
};

struct CloudSearchErrorPayload {
    std::uint64_t search_id = 0;
    std::string provider;
    std::string error;
};

struct CloudSearchCompletePayload {
    std::uint64_t search_id = 0;
};

// Keys in the order of the fields above.
void to_json(nlohmann::ordered_json& out, const CloudSearchResultsPayload& payload);
void to_json(nlohmann::ordered_json& out, const CloudSearchErrorPayload& payload);
void to_json(nlohmann::ordered_json& out, const CloudSearchCompletePayload& payload);

} // namespace quillmoor::search::cloud_search
