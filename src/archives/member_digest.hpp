#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillmoor::archives {

// The digest that names a member's folder in the extraction store: SipHash-1-3
// (not MD5, whatever the name says; the name is kept because the folders it
// names are what earlier runs left behind) over the archive path's components,
// their byte count, the member path and a final 0xFF. Paths that differ only
// in doubled or trailing separators or "." components give the same digest.
std::uint64_t md5_hash(std::string_view archive_path, std::string_view member_path);

// The digest as a folder name: lowercase hexadecimal without leading zeros.
std::string member_folder_name(std::string_view archive_path, std::string_view member_path);

} // namespace quillmoor::archives
