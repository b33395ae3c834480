/*
 * Declares the request for copying or moving one whole folder and the two bodies that carry it
 * out, both of which need a local destination.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/command_registry.hpp"
#include "commands/file_operations/frame.hpp"
#include "operations/types/destination.hpp"

namespace quillmoor::commands::file_operations {

// What "copy_folder_to" and "move_folder_to" are asked to do.
struct FolderRequest {
    std::int64_t source_id = 0;
    std::string folder_path;
    operations::types::Destination destination;
    bool is_cloud = false;
    std::optional<std::string> cloud_folder_id;
    operations::types::Resolutions answers;
    // Kept apart from `answers`, which may be empty either way; it shapes the answer to an
    // unresolved clash.
    bool answers_given = false;
};

CommandOutput copy_folder_to_body(const Services& services, const FolderRequest& request);
CommandOutput move_folder_to_body(const Services& services, const FolderRequest& request);

} // namespace quillmoor::commands::file_operations
