#pragma once

// What one local search is asked for, besides the query text.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "support/json.hpp"

namespace quillmoor::search::provider {

// The order of the final hit list; decoded from exactly "DateModified", "Name" or "Size".
enum class SortOrder { DateModified, Name, Size };

struct SearchOptions {
    std::vector<std::string> scope_paths;               // folders to search in; empty means the whole index
    std::optional<std::vector<std::string>> extensions; // without the dot; present and empty counts as absent
    std::size_t max_results = 50;
    SortOrder sort_order = SortOrder::DateModified;
};

} // namespace quillmoor::search::provider

namespace quillmoor::support::json {

template <> struct Decoder<search::provider::SortOrder> {
    static DecodeResult<search::provider::SortOrder> decode(const Json& value);
};

} // namespace quillmoor::support::json
