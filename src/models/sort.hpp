#pragma once

// The sort key and direction of a listing and their ORDER BY text.

#include <string>
#include <string_view>

#include "support/json.hpp"

namespace quillmoor::models {

// Decoded from "name", "size", "modified_at", "color_label".
enum class SortColumn { Name, Size, ModifiedAt, ColorLabel };

// Decoded from "asc", "desc".
enum class SortDirection { Asc, Desc };

// The ORDER BY expression (without the words ORDER BY) for a listing whose
// files table is aliased `alias` (empty for no alias). Colour-label order puts
// unlabelled files last in both directions and breaks ties by ascending name.
std::string to_order_by(SortColumn column, SortDirection direction, std::string_view alias);

} // namespace quillmoor::models

namespace quillmoor::support::json {

template <> struct Decoder<models::SortColumn> {
    static DecodeResult<models::SortColumn> decode(const Json& value);
};
template <> struct Decoder<models::SortDirection> {
    static DecodeResult<models::SortDirection> decode(const Json& value);
};

} // namespace quillmoor::support::json
