#pragma once

// Deleting, renaming and creating on cloud drives: "delete_files" for
// cloud files, "rename_file" and "rename_folder" of cloud items,
// "create_cloud_folder", "delete_cloud_folder" and "delete_cloud_folders".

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

// Whether "delete_files" of these ids holds cloud files and no share files.
bool is_cloud_deletion(const persistence::store::Database& db, const std::vector<std::int64_t>& file_ids);
asio::awaitable<CommandOutput> cloud_delete_files(CommandCall call, std::vector<std::int64_t> file_ids);

// Whether the row is a cloud file (rename goes to the drive).
bool is_cloud_file(const persistence::store::Database& db, std::int64_t file_id);
asio::awaitable<CommandOutput> cloud_rename_file(CommandCall call, std::int64_t file_id, std::string new_name);
// Whether a folder rename with a provider reference goes to a cloud drive.
bool is_cloud_folder_rename(const persistence::store::Database& db, std::int64_t source_id,
                            const std::optional<std::string>& cloud_folder_id);
asio::awaitable<CommandOutput> cloud_rename_folder(CommandCall call, std::int64_t source_id, std::string folder_path,
                                                   std::string new_name, std::string cloud_folder_id);

// "create_cloud_folder", "delete_cloud_folder" and "delete_cloud_folders".
void register_cloud_folder_commands(CommandRegistry& registry);

} // namespace quillmoor::commands::file_operations
