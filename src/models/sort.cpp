/*
 * Decodes the sort key and direction of a listing by position: the index of the matching text in a
 * table is cast to the enumerator with that value.
 */
#include "models/sort.hpp"

#include <array>

#include "support/error.hpp"

namespace quillmoor::models {

namespace {

// Must keep the order of SortColumn: "modified_at" is at index 2, the value of
// SortColumn::ModifiedAt.
constexpr std::array<std::string_view, 4> SORT_COLUMN_TEXTS = {"name", "size", "modified_at", "color_label"};
// Same rule for SortDirection: "desc" at index 1 becomes Desc.
constexpr std::array<std::string_view, 2> SORT_DIRECTION_TEXTS = {"asc", "desc"};

} // namespace

} // namespace quillmoor::models

namespace quillmoor::support::json {

DecodeResult<models::SortColumn> Decoder<models::SortColumn>::decode(const Json& value) {
    auto index = TRY(variant_index(value, models::SORT_COLUMN_TEXTS));
    return static_cast<models::SortColumn>(index);
}

DecodeResult<models::SortDirection> Decoder<models::SortDirection>::decode(const Json& value) {
    auto index = TRY(variant_index(value, models::SORT_DIRECTION_TEXTS));
    return static_cast<models::SortDirection>(index);
}

} // namespace quillmoor::support::json
