#pragma once

// The batch-rename undo records (table batch_rename_undo) and the saved
// rename presets (settings key "rename_presets").

#include <string>
#include <string_view>

#include "persistence/db/connection.hpp"

namespace quillmoor::persistence::rename_undo {

// How many of the newest undo records are kept.
inline constexpr int KEPT_RECORDS = 10;

// Stores a record created now, then keeps only the newest KEPT_RECORDS; a
// failed pruning is ignored.
DbResult<void> store_record(Connection& conn, std::string_view id, std::string_view data);

// The record's data; no row is the store's no-row error.
DbResult<std::string> read_record(Connection& conn, std::string_view id);

DbResult<void> delete_record(Connection& conn, std::string_view id);

// Replaces a record's data (the entries still to reverse).
DbResult<void> replace_record_data(Connection& conn, std::string_view id, std::string_view data);

// The presets text, "[]" when none was saved or it cannot be read.
std::string read_presets(Connection& conn);
DbResult<void> save_presets(Connection& conn, std::string_view presets);

} // namespace quillmoor::persistence::rename_undo
