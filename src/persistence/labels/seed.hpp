#pragma once

#include "persistence/db/connection.hpp"

namespace quillmoor::persistence::color_labels {

// Inserts the five default colour labels once per catalogue: when `settings`
// has no "color_labels_seeded" row, in one transaction with that row.
DbResult<void> seed_default_color_labels(Connection& conn);

} // namespace quillmoor::persistence::color_labels
