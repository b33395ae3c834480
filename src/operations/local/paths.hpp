#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

namespace quillmoor::operations::local {

// `folder` joined with `name` by one '/'.
std::string join(std::string_view folder, std::string_view name);

// The last component, trailing '/' ignored; empty for "/" or "".
std::string last_component(std::string_view path);

// The folder holding the last component, trailing '/' ignored; empty when none.
std::string parent_folder(std::string_view path);

// The components of a path, with empty and "." components left out
// ("/a//b/./c/" gives a, b, c); ".." is kept as it stands.
std::vector<std::string_view> components(std::string_view path);

// Whether `path` is `ancestor` or lies below it, by whole components.
bool is_within(std::string_view path, std::string_view ancestor);

// Whole seconds of the modification time; 0 before the epoch.
std::int64_t modified_seconds(const struct stat& st);

} // namespace quillmoor::operations::local
