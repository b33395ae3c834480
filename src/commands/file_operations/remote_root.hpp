#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillmoor::commands::file_operations {

// The source id named by the interface's virtual root "/cloud-source/{id}"
// ('\' read as '/', trailing '/' ignored), or nothing for any other path.
std::optional<std::int64_t> synthetic_remote_source_id(std::string_view path);

// Whether the path names the root of the file system ("/", "//", "/.").
bool is_file_system_root(std::string_view path);

} // namespace quillmoor::commands::file_operations
