#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/command_registry.hpp"
#include "commands/file_operations/frame.hpp"

namespace quillmoor::commands::file_operations {

// "rename_file": a catalogued local file gets a new name in its folder.
CommandOutput rename_file_body(const Services& services, std::int64_t file_id, const std::string& new_name);

// "rename_folder": a local folder gets a new name; the rows below follow it.
CommandOutput rename_folder_body(const Services& services, std::int64_t source_id, const std::string& folder_path,
                                 const std::string& new_name);

// "create_folder": a new folder in a local folder, recorded in the catalogue.
CreateFolderResult create_folder_body(const Services& services, const std::string& parent, const std::string& name);

} // namespace quillmoor::commands::file_operations
