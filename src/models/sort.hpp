#pragma once

// The sort key and direction of a listing.

#include "support/json.hpp"

namespace quillmoor::models {

// Decoded from "name", "size", "modified_at", "color_label".
enum class SortColumn { Name, Size, ModifiedAt, ColorLabel };

// Decoded from "asc", "desc".
enum class SortDirection { Asc, Desc };

} // namespace quillmoor::models

namespace quillmoor::support::json {

template <> struct Decoder<models::SortColumn> { static DecodeResult<models::SortColumn> decode(const Json& value); };
template <> struct Decoder<models::SortDirection> {
    static DecodeResult<models::SortDirection> decode(const Json& value);
};

} // namespace quillmoor::support::json
