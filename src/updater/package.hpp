#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quillmoor::updater {

// Unpacks a gzip-compressed tar archive into the existing, empty folder
// `target`, each entry's path with its first component removed. Only files,
// folders and links that stay inside `target` are written: an absolute name,
// a ".." step, an entry beside the package's one top folder, or a link that
// leads out of the tree (judged where it resolves once the whole tree is in
// place) fails the whole unpack.
std::expected<void, std::string> unpack_package(std::string_view archive, const std::string& target);

// Whether `name`, a path relative to the tree's root, stays inside it.
bool stays_inside(std::string_view name);

// Whether a symbolic link at `name` (relative to the root) whose text is
// `link` points inside the tree, read as text alone; the links it passes
// through are judged after the unpack.
bool link_stays_inside(std::string_view name, std::string_view link);

} // namespace quillmoor::updater
