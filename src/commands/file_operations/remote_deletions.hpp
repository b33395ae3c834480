#pragma once

// "delete_files" for selections that hold files of cloud drives or network
// shares: each file is deleted where it lies (Trash, drive or share) in one
// operation with one progress and one answer.

#include <cstdint>
#include <vector>

#include <asio/awaitable.hpp>

#include "commands/command_registry.hpp"

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::commands::file_operations {

// Whether any of these ids is a file of a cloud drive or a network share.
bool is_remote_deletion(const persistence::store::Database& db, const std::vector<std::int64_t>& file_ids);

asio::awaitable<CommandOutput> remote_delete_files(CommandCall call, std::vector<std::int64_t> file_ids);

} // namespace quillmoor::commands::file_operations
