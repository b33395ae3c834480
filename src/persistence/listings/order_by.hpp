#pragma once

#include <string>
#include <string_view>

#include "models/sort.hpp"

namespace quillmoor::persistence::listings {

// The ORDER BY expression (without the words ORDER BY) for a listing whose
// files table is aliased `alias` (empty for no alias). Colour-label order puts
// unlabelled files last in both directions and breaks ties by ascending name.
std::string to_order_by(models::SortColumn column, models::SortDirection direction, std::string_view alias);

} // namespace quillmoor::persistence::listings
