#pragma once

// "copy_folder_to" and "move_folder_to" with a cloud drive on either side:
// local to cloud, cloud to local, and cloud to cloud (one server-side call
// within an account, through a private staging folder between accounts).

#include <asio/awaitable.hpp>

#include "commands/command_registry.hpp"
#include "commands/file_operations/folder_transfer.hpp"

namespace quillmoor::commands::file_operations {

// Whether the folder transfer touches a cloud drive and no network share.
bool is_cloud_folder_route(const persistence::store::Database& db, const FolderRequest& request);

asio::awaitable<CommandOutput> cloud_folder_transfer(CommandCall call, FolderRequest request, bool move);

} // namespace quillmoor::commands::file_operations
