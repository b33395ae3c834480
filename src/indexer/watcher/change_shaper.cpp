/*
 * Shapes reported paths into change records by looking at what is on disk now, not at which event
 * occurred. A path is cut to its part below the root and tested by name, then looked up and tested
 * against the exclusions by kind. What remains is reported as its enclosing bundle or under its
 * own path.
 */
#include "indexer/watcher/change_shaper.hpp"

#include <optional>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>

#include "indexer/walker/entries.hpp"
#include "platform/sys.hpp"

namespace quillmoor::indexer::watcher {

namespace sys = platform::sys;
using support::ignore::EntryKind;

ChangeShaper::ChangeShaper(std::int64_t source_id, std::string root, PathFilter filter)
    : m_source_id(static_cast<std::uint64_t>(source_id)), m_prefix(std::move(root)), m_filter(std::move(filter)) {
    // The closing "/" keeps a sibling out: with root "/data", "/database/x" does not match
    // "/data/".
    if (!m_prefix.ends_with('/')) m_prefix += '/';
}

// Empty for a path that is not strictly below the root.
std::string_view ChangeShaper::relative(std::string_view path) const {
    if (path.size() <= m_prefix.size() || !path.starts_with(m_prefix)) return {};
    return path.substr(m_prefix.size());
}

// The nearest folder above `path` that is a bundle, looking no higher than
// the watched folder: a change is never reported outside the source.
std::string ChangeShaper::enclosing_bundle(std::string_view path) const {
    // With prefix "/data/" and path "/data/A.app/x", the slash at 11 gives "/data/A.app"; the
    // next, at 5, is below 6 and ends the search. `path` itself is not tested.
    for (auto slash = path.rfind('/'); slash != std::string_view::npos && slash >= m_prefix.size();
         slash = path.rfind('/', slash - 1)) {
        std::string ancestor(path.substr(0, slash));
        if (walker::has_bundle_extension(ancestor) && walker::is_macos_bundle(ancestor)) return ancestor;
    }
    return {};
}

std::vector<FileChange> ChangeShaper::shape(const std::vector<std::string>& paths) const {
    std::vector<FileChange> changes;
    std::unordered_set<std::string> bundles;
    for (const auto& path : paths) {
        std::string_view rel = relative(path);
        if (rel.empty() || !m_filter.admits_names(rel)) continue;
        auto metadata = sys::stat_at(AT_FDCWD, path.c_str(), sys::Follow::Links);
        bool is_dir = metadata && S_ISDIR(metadata->st_mode);
        // A path that is gone has no kind left to read, so it is matched as a file.
        if (m_filter.excluded(rel, is_dir ? EntryKind::Directory : EntryKind::File)) continue;
        // Comes before the type is chosen, so even a deletion inside a bundle is reported as
        // Modified for the bundle.
        if (std::string bundle = enclosing_bundle(path); !bundle.empty()) {
            if (bundles.insert(bundle).second)
                changes.push_back(FileChange{m_source_id, ChangeType::Modified, std::move(bundle)});
            continue;
        }
        ChangeType type = !metadata ? ChangeType::Deleted : is_dir ? ChangeType::DirCreated : ChangeType::Modified;
        changes.push_back(FileChange{m_source_id, type, path});
    }
    return changes;
}

} // namespace quillmoor::indexer::watcher
