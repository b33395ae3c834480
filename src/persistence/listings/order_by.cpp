/*
 * Maps a sort column and direction to SQL text made of fixed fragments and the caller's alias,
 * which is inserted as given and so must be a plain identifier.
 */
#include "persistence/listings/order_by.hpp"

#include <fmt/format.h>

namespace quillmoor::persistence::listings {

using models::SortColumn;
using models::SortDirection;

namespace {

// A scalar subquery keeps one row per file, and a file without a label sorts as NULL. SQLite puts
// NULL first in ascending order by default, hence the explicit NULLS LAST.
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
    // Reached only by a value outside the cases above, which then sorts by name.
    return fmt::format("{}name COLLATE NOCASE {}", prefix, d);
}

} // namespace quillmoor::persistence::listings
