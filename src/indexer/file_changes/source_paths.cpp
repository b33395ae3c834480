/*
 * Decides whether a reported path belongs to a source, by comparing text and without reading the
 * disk. The path's form is checked first, because the prefix comparisons that follow mean "lies
 * below" only when no ".." can lead back out.
 */
#include "indexer/file_changes/source_paths.hpp"

#include <fmt/format.h>

#include "platform/volume_boundary.hpp"
#include "support/utf8.hpp"

namespace quillmoor::indexer::file_changes {

namespace {

// Absolute, valid UTF-8, and every component a plain name: no "", "." or "..".
bool is_clean_absolute(std::string_view path) {
    // Refuses "/" itself, and a NUL byte, at which a C call would cut the path short.
    if (!path.starts_with('/') || path.size() < 2 || path.find('\0') != std::string_view::npos) return false;
    if (!support::utf8::is_valid_utf8(path)) return false;
    std::size_t start = 1;
    for (;;) {
        std::size_t slash = path.find('/', start);
        std::string_view name = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        // An empty name comes from a doubled or a trailing slash, so "/a//b" and "/a/" are both
        // refused.
        if (name.empty() || name == "." || name == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

// True when `path` is `folder` or lies below it, comparing bytes exactly.
bool within(std::string_view path, std::string_view folder) {
    // Needs its own case: for "/a" the byte after the prefix "/" is "a", not a slash. For other
    // folders that byte keeps "/data/photos2" out of "/data/photos".
    if (folder == "/") return true;
    return path == folder || (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

} // namespace

std::expected<void, std::string> check_change_path(std::string_view path, const SourceRoots& roots) {
    if (!is_clean_absolute(path)) return std::unexpected(fmt::format("{} is not a clean absolute path", path));
    std::string root = volume_boundary::normalize(roots.root);
    if (path == root || !within(path, root))
        return std::unexpected(fmt::format("{} is not inside the folder of source {}", path, roots.source_id));
    for (const auto& other : roots.others) {
        std::string nested = volume_boundary::normalize(other);
        // Only folders strictly below this root count. With root /m and another source at /m/usb,
        // /m/usb/a is refused; with the two swapped it is allowed, since /m encloses the root.
        if (nested != root && within(nested, root) && within(path, nested))
            return std::unexpected(fmt::format("{} lies in the folder of another source ({})", path, nested));
    }
    return {};
}

} // namespace quillmoor::indexer::file_changes
