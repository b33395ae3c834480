#pragma once

// The cloud routes of the file commands: files and folders copied or moved
// between local folders and cloud drives or between cloud folders, and
// deletions, renames and new folders on cloud drives.

#include <cstdint>
#include <vector>

#include <asio/awaitable.hpp>

#include "commands/command_registry.hpp"
#include "operations/types/destination.hpp"

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::commands::file_operations {

// Whether a copy or move of these files to `destination` is a cloud route:
// a cloud destination, or cloud files going to a local folder, with no
// network share on either side.
bool is_cloud_file_route(const persistence::store::Database& db, const std::vector<std::int64_t>& file_ids,
                         const operations::types::Destination& destination);

// "copy_files_to" and "move_files_to" along a cloud route.
asio::awaitable<CommandOutput> cloud_files_to_destination(CommandCall call, std::vector<std::int64_t> file_ids,
                                                          operations::types::Destination destination, bool move);

} // namespace quillmoor::commands::file_operations
