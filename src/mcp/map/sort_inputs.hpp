#pragma once

// The sort inputs that "search" and "browse" share.

#include <optional>

#include "models/sort.hpp"
#include "support/json.hpp"

namespace quillmoor::mcp::map {

// "asc" or "desc".
enum class SortDirInput { Asc, Desc };

// "name", "size", "modified" or "date_modified"; the last two are one key.
enum class SearchSortInput { Name, Size, Modified, DateModified };

// The catalogue column of a sort key: name, size or modification time.
models::SortColumn sort_column(SearchSortInput input);

// Descending only for "desc"; absent is ascending.
models::SortDirection sort_direction(std::optional<SortDirInput> input);

} // namespace quillmoor::mcp::map

namespace quillmoor::support::json {

template <> struct Decoder<mcp::map::SortDirInput> {
    static DecodeResult<mcp::map::SortDirInput> decode(const Json& value);
};
template <> struct Decoder<mcp::map::SearchSortInput> {
    static DecodeResult<mcp::map::SearchSortInput> decode(const Json& value);
};

} // namespace quillmoor::support::json
