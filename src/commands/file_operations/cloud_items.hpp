#pragma once

// Renaming and creating on cloud drives: "rename_file" and "rename_folder"
// of cloud items, "create_cloud_folder", "delete_cloud_folder" and
// "delete_cloud_folders".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "commands/command_registry.hpp"

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::commands::file_operations {

// Whether the row is a file known to a cloud drive (rename goes to the drive).
bool is_cloud_file(const persistence::store::Database& db, std::int64_t file_id);
asio::awaitable<CommandOutput> cloud_rename_file(CommandCall call, std::int64_t file_id, std::string new_name);
// Whether a folder rename goes to a cloud drive: a provider reference, or a
// folder of a cloud source (addressed by its path then).
bool is_cloud_folder_rename(const persistence::store::Database& db, std::int64_t source_id,
                            const std::optional<std::string>& cloud_folder_id);
asio::awaitable<CommandOutput> cloud_rename_folder(CommandCall call, std::int64_t source_id, std::string folder_path,
                                                   std::string new_name, std::string cloud_folder_id);

// "create_cloud_folder", "delete_cloud_folder" and "delete_cloud_folders".
void register_cloud_folder_commands(CommandRegistry& registry);
// "upload_external_files".
void register_cloud_uploads(CommandRegistry& registry);

} // namespace quillmoor::commands::file_operations
