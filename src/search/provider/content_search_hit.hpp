#pragma once

// One content-search hit as the local provider and the cloud searches hand
// it over, and the rule that tells a name match from a content match.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace quillmoor::search::provider {

// Why a hit was found: the query occurs in the file's name, or elsewhere.
enum class MatchType { Filename, Content };

// One hit. On the wire its keys stay snake_case and all seven are always present.
struct ContentSearchHit {
    std::string path;
    std::string source_id; // decimal source id; empty until attributed
    MatchType match_type = MatchType::Content;
    std::int64_t modified_at = 0; // Unix seconds, 0 when unknown
    std::uint64_t size = 0;       // bytes, 0 when unknown
    std::optional<std::string> snippet;
    std::optional<std::string> remote_id;

    bool operator==(const ContentSearchHit&) const = default;
};

// The last component of `path` ("" for "/" or a path ending in ".."); a
// trailing "/" does not count as a component.
std::string_view file_name_of(std::string_view path);

// Filename when the lower-cased file name of `path` contains the lower-cased
// query (an empty query is in every name), else Content.
MatchType determine_match_type(std::string_view path, std::string_view query);

void to_json(nlohmann::ordered_json& out, MatchType type);
void to_json(nlohmann::ordered_json& out, const ContentSearchHit& hit);

} // namespace quillmoor::search::provider
