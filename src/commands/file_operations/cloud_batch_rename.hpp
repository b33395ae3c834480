#pragma once

// "batch_rename" and "undo_batch_rename" for batches that hold cloud files:
// each cloud file is renamed on its drive, local files of the same batch on
// disk, and the undo record is kept as for any batch.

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

// Whether a batch touches a cloud drive and no network share.
bool is_cloud_batch(const persistence::store::Database& db, const std::vector<std::int64_t>& file_ids);
// Whether an undo record names a cloud file and no share file.
bool is_cloud_undo(const persistence::store::Database& db, const std::string& undo_id);

asio::awaitable<CommandOutput> cloud_batch_rename(CommandCall call,
                                                  std::vector<operations::batch_rename::RenameInstruction> renames);
asio::awaitable<CommandOutput> cloud_undo_batch_rename(CommandCall call, std::string undo_id);

} // namespace quillmoor::commands::file_operations
