#pragma once

#include <string>
#include <vector>

#include "commands/command_registry.hpp"
#include "commands/file_operations/frame.hpp"

namespace quillmoor::commands::file_operations {

// "copy_external_files": items dropped from outside are copied into a local
// folder and, inside a local source, catalogued at once.
CommandOutput copy_external_files_body(const Services& services, const std::vector<std::string>& source_paths,
                                       const std::string& destination);

// "check_cross_source": whether moving the files into the folder leaves their sources.
CommandOutput check_cross_source_body(const Services& services, const std::vector<std::int64_t>& file_ids,
                                      const std::string& destination);

} // namespace quillmoor::commands::file_operations
