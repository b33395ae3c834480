/*
 * Tests a relative path component by component: hidden or badly encoded names in one pass, ignore
 * patterns in another, and admits_folder needs both to let a directory through.
 */
#include "indexer/watcher/path_filter.hpp"

#include "support/utf8.hpp"

namespace quillmoor::indexer::watcher {

using support::ignore::EntryKind;

PathFilter::PathFilter(const std::vector<std::string>& ignore_patterns)
    : m_matcher(support::ignore::IgnoreMatcher::from_lines(ignore_patterns)) {}

bool PathFilter::admits_names(std::string_view relative) const {
    std::size_t start = 0;
    // For "src/.git/x" the names are "src", then ".git", which ends the loop with false.
    while (start <= relative.size()) {
        std::size_t slash = relative.find('/', start);
        std::string_view name = relative.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (name.starts_with('.') || !support::utf8::is_valid_utf8(name)) return false;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return true;
}

bool PathFilter::excluded(std::string_view relative, EntryKind kind) const {
    if (m_matcher.empty()) return false;
    // Parents are tested as directories whatever `kind` says: "a/b/c.txt" tries "a", then "a/b",
    // then the full path, so a file also falls with an excluded folder above it.
    for (std::size_t slash = relative.find('/'); slash != std::string_view::npos; slash = relative.find('/', slash + 1))
        if (m_matcher.is_excluded(relative.substr(0, slash), EntryKind::Directory)) return true;
    return m_matcher.is_excluded(relative, kind);
}

bool PathFilter::admits_folder(std::string_view relative) const {
    return admits_names(relative) && !excluded(relative, EntryKind::Directory);
}

} // namespace quillmoor::indexer::watcher
