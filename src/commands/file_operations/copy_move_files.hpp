#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/command_registry.hpp"
#include "commands/file_operations/frame.hpp"

namespace quillmoor::commands::file_operations {

// What "copy_files" and "move_files" are asked to do, or "copy_files_to"
// and "move_files_to" with a local folder as destination.
struct FilesToFolder {
    std::vector<std::int64_t> file_ids;
    std::string destination;
    operations::types::Resolutions answers;
    bool cross_source_confirmed = false;
    // The commands to a destination: a file that cannot be handled is a
    // failure of its own and the rest goes on, as on every other route.
    bool any_destination = false;
};

// The bodies, run on the blocking pool under the operation lock.
CommandOutput copy_files_body(const Services& services, const FilesToFolder& request);
CommandOutput move_files_body(const Services& services, const FilesToFolder& request);

} // namespace quillmoor::commands::file_operations
