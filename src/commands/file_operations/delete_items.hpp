#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "commands/command_registry.hpp"
#include "commands/file_operations/frame.hpp"

namespace quillmoor::commands::file_operations {

// "delete_files" of local files: they go to the Trash; their rows leave the catalogue.
CommandOutput delete_files_body(const Services& services, const std::vector<std::int64_t>& file_ids);

// Refuses a source's root and the file system's root, then moves one local
// folder to the Trash and removes the rows below it.
DeleteFolderResult
delete_folder_with(const std::string& path, const persistence::store::Database& db,
                   const std::function<std::expected<void, std::string>(const std::string&)>& deleter);

// Whether the target is the root of a source, and the refusal to answer.
struct RootRefusal {
    std::string source_name;
    std::string message;
};
std::optional<RootRefusal> source_root_refusal_for(const persistence::store::Database& db, const std::string& path,
                                                   const std::string& verb);
// The refusal for the root of the named source.
RootRefusal source_root_refusal(const std::string& source_name, const std::string& verb);

} // namespace quillmoor::commands::file_operations
