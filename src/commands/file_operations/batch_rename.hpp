#pragma once

#include <string>
#include <vector>

#include "commands/command_registry.hpp"
#include "commands/file_operations/batch_rename_chunks.hpp"
#include "commands/file_operations/frame.hpp"
#include "operations/batch_rename/records.hpp"

namespace quillmoor::commands::file_operations {

using operations::batch_rename::BatchRenameResult;
using operations::batch_rename::RenameInstruction;

// Renames the files one after another, keeps their rows in step chunk by
// chunk and keeps an undo record, written with every planned rename before
// the first one and left with the renames that were done.
BatchRenameResult execute_batch_rename(const Services& services, const std::vector<RenameInstruction>& renames,
                                       const BatchRenameCheckpoint& checkpoint = {});

// Reverses a stored batch. The record goes only when every file was renamed
// back; otherwise it keeps the entries still to reverse, so the undo can be
// tried again. A plain error for a record that cannot be read or parsed.
std::expected<BatchRenameResult, std::string> undo_batch_rename(const Services& services, const std::string& undo_id,
                                                                const BatchRenameCheckpoint& checkpoint = {});

} // namespace quillmoor::commands::file_operations
