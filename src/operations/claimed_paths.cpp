/*
 * Keeps the paths that running work has claimed, as single files and as whole trees. claim()
 * enters them and returns a Claim that withdraws them when destroyed; one mutex guards both
 * collections.
 */
#include "operations/claimed_paths.hpp"

namespace quillmoor::operations::lock {

ClaimedPaths::Claim::Claim(ClaimedPaths& owner, std::vector<std::string> files, std::vector<std::string> trees)
    : m_owner(&owner), m_files(std::move(files)), m_trees(std::move(trees)) {}

ClaimedPaths::Claim::Claim(Claim&& other) noexcept
    : m_owner(other.m_owner), m_files(std::move(other.m_files)), m_trees(std::move(other.m_trees)) {
    // Without this the moved-from Claim would release the paths as well.
    other.m_owner = nullptr;
}

ClaimedPaths::Claim::~Claim() {
    if (m_owner) m_owner->release(m_files, m_trees);
}

// Recorded in the owner and in this Claim, so the destructor withdraws it too. Must not be called
// on a moved-from Claim.
void ClaimedPaths::Claim::add_file(std::string path) {
    std::lock_guard guard(m_owner->m_mutex);
    m_owner->m_files.insert(path);
    m_files.push_back(std::move(path));
}

ClaimedPaths::Claim ClaimedPaths::claim(std::vector<std::string> files, std::vector<std::string> trees) {
    std::lock_guard guard(m_mutex);
    for (const auto& file : files) m_files.insert(file);
    for (const auto& tree : trees) m_trees.insert(tree);
    return Claim(*this, std::move(files), std::move(trees));
}

// A path lies in a claimed tree when the tree is the path itself or one of
// the folders above it.
bool ClaimedPaths::claimed(std::string_view path) const {
    std::lock_guard guard(m_mutex);
    if (m_files.contains(path)) return true;
    if (m_trees.empty()) return false;
    // "/a/b/c" is tried as itself, then "/a/b", then "/a". Cutting at slashes keeps tree "/a/b"
    // from covering "/a/bc".
    for (std::string_view at = path; !at.empty();) {
        if (m_trees.contains(at)) return true;
        auto slash = at.rfind('/');
        if (slash == std::string_view::npos || slash == 0) break;
        at = at.substr(0, slash);
    }
    return false;
}

bool ClaimedPaths::empty() const {
    std::lock_guard guard(m_mutex);
    return m_files.empty() && m_trees.empty();
}

ClaimedPaths::Snapshot ClaimedPaths::snapshot() const {
    std::lock_guard guard(m_mutex);
    return {{m_files.begin(), m_files.end()}, {m_trees.begin(), m_trees.end()}};
}

void ClaimedPaths::release(const std::vector<std::string>& files, const std::vector<std::string>& trees) {
    std::lock_guard guard(m_mutex);
    // Erasing through the iterator removes a single entry; erasing by value would take every equal
    // one.
    for (const auto& file : files)
        if (auto found = m_files.find(file); found != m_files.end()) m_files.erase(found);
    for (const auto& tree : trees)
        if (auto found = m_trees.find(tree); found != m_trees.end()) m_trees.erase(found);
}

} // namespace quillmoor::operations::lock
