#pragma once

// "batch_rename" and "undo_batch_rename" for batches that hold files of
// cloud drives or network shares: each file is renamed where it lies (on its
// drive, on its share or on disk) in one run, and the undo record holds
// every rename of the batch, whatever its kind.

#include <cstdint>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "commands/command_registry.hpp"
#include "operations/batch_rename/records.hpp"

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::commands::file_operations {

// Whether a batch touches a cloud drive or a network share.
bool is_remote_batch(const persistence::store::Database& db, const std::vector<std::int64_t>& file_ids);
// Whether an undo record names a file of a cloud drive or a network share.
bool is_remote_undo(const persistence::store::Database& db, const std::string& undo_id);

asio::awaitable<CommandOutput> remote_batch_rename(CommandCall call,
                                                   std::vector<operations::batch_rename::RenameInstruction> renames);
asio::awaitable<CommandOutput> remote_undo_batch_rename(CommandCall call, std::string undo_id);

} // namespace quillmoor::commands::file_operations
