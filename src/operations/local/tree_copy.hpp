#pragma once

#include <expected>
#include <string>
#include <vector>

namespace quillmoor::operations::local {

// Copies a folder's tree into a new folder at `to`; `to` must not exist and
// its parent must. Symbolic links are copied as links, never followed, so a
// link cycle cannot make the copy endless; FIFOs, sockets and devices are
// left out. The first error ends the copy and what was copied stays.
std::expected<void, std::string> copy_dir_recursive(const std::string& from, const std::string& to);

// The same into `to` created with any missing parents or already there:
// existing folders are entered and same-named files and links replaced.
std::expected<void, std::string> merge_dir_recursive(const std::string& from, const std::string& to);

// Counts of a tree, links not followed; a move across file systems compares
// the copy's with the source's before it removes the source.
struct TreeSummary {
    std::uint64_t folders = 0;
    std::uint64_t files = 0;
    std::uint64_t links = 0;
    std::uint64_t bytes = 0;
    bool operator==(const TreeSummary&) const = default;
};
std::expected<TreeSummary, std::string> summarize_tree(const std::string& root);

// Removes what a copy of the tree took along, deepest first: files, links
// and the folders that are then empty. FIFOs, sockets and devices, which no
// copy takes, stay with the folders that hold them; their paths are given.
std::expected<std::vector<std::string>, std::string> remove_copied_tree(const std::string& root);

} // namespace quillmoor::operations::local
