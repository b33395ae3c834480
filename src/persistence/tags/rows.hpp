#pragma once

// Row mapping shared by the tag store's files.

#include "models/tag.hpp"
#include "persistence/db/statement.hpp"

namespace quillmoor::persistence::tags {

// The columns every tag read selects, in this order.
inline constexpr const char* TAG_COLUMNS = "id, name, created_at";

// A tag from three columns (id, name, created_at) starting at `first`.
DbResult<models::tag::Tag> tag_from_row(const Statement& row, int first = 0);

} // namespace quillmoor::persistence::tags
