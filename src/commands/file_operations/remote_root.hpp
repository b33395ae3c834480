#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmoor::commands::file_operations {

// The source id named by the interface's virtual root "/cloud-source/{id}"
// ('\' read as '/', trailing '/' ignored), or nothing for any other path.
std::optional<std::int64_t> synthetic_remote_source_id(std::string_view path);

// A share folder as the share names it: the interface's virtual root of
// that source, "/cloud-source/{id}", and everything below it read from the
// share's own "/" ("/cloud-source/7/inbox" is "/inbox" of source 7). Any
// other path, the root of another source included, is left as it is.
std::string share_folder_of(std::string_view path, std::int64_t source_id);

// Whether the path names the root of the file system ("/", "//", "/.").
bool is_file_system_root(std::string_view path);

} // namespace quillmoor::commands::file_operations
