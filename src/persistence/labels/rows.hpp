#pragma once

// Row mapping shared by the colour-label store's files.

#include "models/color_label.hpp"
#include "persistence/db/statement.hpp"

namespace quillmoor::persistence::color_labels {

// The columns every label read selects, in this order.
inline constexpr const char* LABEL_COLUMNS = "id, name, color_key, sort_order, created_at";

// A label from five columns (id, name, color_key, sort_order, created_at) starting at `first`.
DbResult<models::color_label::ColorLabel> label_from_row(const Statement& row, int first = 0);

// "Color label {id} not found"
std::string label_not_found(std::int64_t label_id);

} // namespace quillmoor::persistence::color_labels
