#pragma once

// The row a walk hands to the catalogue for one file, and the two name rules
// both sides apply to a path.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmoor::models::file_entry {

// One walked file, symbolic link to a file, or application bundle.
struct FileEntry {
    std::string name;                     // last path component, valid UTF-8
    std::string path;                     // root joined with the relative path; "\" stays a name character
    std::optional<std::string> extension; // after the last ".", lower-cased; absent for "name" and ".name"
    std::uint64_t size = 0;               // 0 for a bundle
    std::int64_t modified_at = 0;         // Unix seconds; 0 before 1970 or unreadable
    bool is_hidden = false;               // name begins with "."
    bool is_bundle = false;

    bool operator==(const FileEntry&) const = default;
};

// The last component of a path ("" for "/").
std::string_view last_component(std::string_view path);

// The extension of a name as a FileEntry holds it, before lower-casing:
// absent when the only "." leads the name, empty when the name ends in ".".
std::optional<std::string_view> raw_extension(std::string_view name);

} // namespace quillmoor::models::file_entry
