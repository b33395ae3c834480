#pragma once

#include <expected>
#include <string>

namespace quillmoor::commands::file_operations {

// Copies a folder dropped from outside into `target`, created with any
// missing parents or merged into when it exists; same-named files are
// replaced once their new content is complete. Links are copied as links.
std::expected<void, std::string> copy_directory_recursive(const std::string& source, const std::string& target);

// Copies one dropped item (file, link or folder) to `target`. An item
// dropped onto itself, or a folder into itself, is refused before anything
// is written: a file copied onto itself would be emptied.
std::expected<void, std::string> copy_dropped_item(const std::string& source, const std::string& target);

} // namespace quillmoor::commands::file_operations
