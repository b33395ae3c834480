#pragma once

// Which paths below a watched folder the catalogue holds, by their names and
// the source's ignore patterns, tested on every component below the root as
// the walker does when it declines to enter a folder: nothing under ".git/"
// or an ignored "node_modules/" is reported, however deep.

#include <string>
#include <string_view>
#include <vector>

#include "support/ignore.hpp"

namespace quillmoor::indexer::watcher {

class PathFilter {
public:
    // The source's gitignore-style patterns, as the walker reads them.
    explicit PathFilter(const std::vector<std::string>& ignore_patterns);

    bool has_patterns() const { return !m_matcher.empty(); }

    // False when a component of `relative` is hidden (begins with ".") or
    // is not valid UTF-8.
    bool admits_names(std::string_view relative) const;

    // True when a pattern excludes a folder on the way to `relative`, or the
    // path itself as an entry of `kind`.
    bool excluded(std::string_view relative, support::ignore::EntryKind kind) const;

    // Whether a folder is watched: its names admitted and nothing on its way excluded.
    bool admits_folder(std::string_view relative) const;

private:
    support::ignore::IgnoreMatcher m_matcher;
};

} // namespace quillmoor::indexer::watcher
