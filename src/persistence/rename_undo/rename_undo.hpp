#pragma once

// The batch-rename undo records (table batch_rename_undo), the marks of
// batches still in progress (table batch_rename_progress) and the saved
// rename presets (settings key "rename_presets").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/db/connection.hpp"

namespace quillmoor::persistence::rename_undo {

// How many of the newest undo records are kept.
inline constexpr int KEPT_RECORDS = 10;

// The record's data; no row is the store's no-row error.
DbResult<std::string> read_record(Connection& conn, std::string_view id);

DbResult<void> delete_record(Connection& conn, std::string_view id);

// Replaces a record's data (the entries still to reverse).
DbResult<void> replace_record_data(Connection& conn, std::string_view id, std::string_view data);

// A batch rename that began and never finished: its record's data (every
// planned rename) and how far it had come.
struct InterruptedBatch {
    std::string undo_id;
    std::optional<std::string> data; // none when the record itself is gone
    std::int64_t settled = 0;
    std::string failed;
    std::optional<std::string> reverses;
};

// What an undo batch does to the record it reverses when it finishes: drop
// it (`remaining` empty) or keep only the entries still to reverse.
struct ReversedRecordChange {
    std::string undo_id;
    std::optional<std::string> remaining;
};

// Stores a batch's record before its first rename, with every planned
// rename as its data, and marks it in progress. One transaction.
DbResult<void> begin_batch(Connection& conn, std::string_view id, std::string_view planned_data,
                           const std::optional<std::string>& reverses);

// Notes, inside the transaction that wrote a chunk's rows, how many planned
// renames are settled and, when it changed, which of them failed.
DbResult<void> settle_batch(Connection& conn, std::string_view id, std::int64_t settled,
                            const std::optional<std::string>& failed);

// Ends a batch in one transaction: the record keeps `data` (the renames
// done; stored now when it could not be stored as the batch began), or goes
// when nothing was renamed; the mark goes; the record an undo batch
// reversed changes as told. Then only the newest KEPT_RECORDS finished
// records stay (a failed pruning is ignored).
DbResult<void> finish_batch(Connection& conn, std::string_view id, const std::optional<std::string>& data,
                            const std::optional<ReversedRecordChange>& reversed);

// Whether any batch is still marked in progress.
DbResult<bool> any_batch_in_progress(Connection& conn);

// Batches still marked in progress, oldest first.
DbResult<std::vector<InterruptedBatch>> interrupted_batches(Connection& conn);

// The presets text, "[]" when none was saved or it cannot be read.
std::string read_presets(Connection& conn);
DbResult<void> save_presets(Connection& conn, std::string_view presets);

} // namespace quillmoor::persistence::rename_undo
