#include "models/sort.hpp"

#include <array>

#include <fmt/format.h>

#include "support/error.hpp"

namespace quillmoor::models {

namespace {

constexpr std::array<std::string_view, 4> SORT_COLUMN_TEXTS = {"name", "size", "modified_at", "color_label"};
constexpr std::array<std::string_view, 2> SORT_DIRECTION_TEXTS = {"asc", "desc"};

std::string color_label_order(const std::string& prefix, std::string_view direction) {
    return fmt::format("(SELECT cl.sort_order FROM file_color_labels fcl JOIN color_labels cl "
                       "ON cl.id = fcl.color_label_id WHERE fcl.file_id = {0}id) {1} NULLS LAST, "
                       "{0}name COLLATE NOCASE ASC",
                       prefix, direction);
}

} // namespace

std::string to_order_by(SortColumn column, SortDirection direction, std::string_view alias) {
    std::string prefix = alias.empty() ? std::string() : fmt::format("{}.", alias);
    std::string_view d = direction == SortDirection::Asc ? "ASC" : "DESC";
    switch (column) {
    case SortColumn::Name: return fmt::format("{}name COLLATE NOCASE {}", prefix, d);
    case SortColumn::Size: return fmt::format("{}size {}", prefix, d);
    case SortColumn::ModifiedAt: return fmt::format("{}modified_at {}", prefix, d);
    case SortColumn::ColorLabel: return color_label_order(prefix, d);
    }
    return fmt::format("{}name COLLATE NOCASE {}", prefix, d);
}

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
