#pragma once

// Turns the paths one delivery of a folder watch names into change records:
// what each path is now (a file, a folder, or gone), leaving out what the
// catalogue does not hold, and folding changes inside an application bundle
// into one change of the bundle.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "indexer/watcher/file_change.hpp"
#include "indexer/watcher/path_filter.hpp"

namespace quillmoor::indexer::watcher {

class ChangeShaper {
public:
    // `root` as the walker spells it (no trailing "/" except for "/").
    ChangeShaper(std::int64_t source_id, std::string root, PathFilter filter);

    // One change per path kept, in the paths' order; a bundle at most once.
    // Reads the file system (the paths and their ancestors).
    std::vector<FileChange> shape(const std::vector<std::string>& paths) const;

    const PathFilter& filter() const { return m_filter; }

private:
    std::string_view relative(std::string_view path) const;
    std::string enclosing_bundle(std::string_view path) const;

    std::uint64_t m_source_id;
    std::string m_prefix; // the root with one trailing "/"
    PathFilter m_filter;
};

} // namespace quillmoor::indexer::watcher
