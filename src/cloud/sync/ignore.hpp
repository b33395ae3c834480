#pragma once

// The ignore patterns of a remote source, matched against entry names and
// folder names (never a whole path), without regard to letter case.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::cloud::sync {

// The compiled patterns: each one expanded into its brace alternatives, lower-cased.
struct IgnoreGlobSet {
    std::vector<std::string> globs;
};

// Nothing when no pattern compiles (an empty list, or only malformed ones:
// an unclosed "[" or "{", a trailing "\").
std::optional<IgnoreGlobSet> build_ignore_glob_set(const std::vector<std::string>& patterns);

// True when a glob matches the name, or any non-empty component of the path.
bool is_ignored_cloud_path(std::string_view path, std::string_view name, const IgnoreGlobSet& set);

} // namespace quillmoor::cloud::sync
