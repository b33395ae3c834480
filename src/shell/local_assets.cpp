#include "shell/local_assets.hpp"

#include "shell/asset_resolver.hpp"

namespace quillmoor::shell {

namespace fs = std::filesystem;

void LocalAssetRoots::add_fixed_root(fs::path root) {
    std::lock_guard lock(m_mutex);
    m_fixed.push_back(std::move(root));
}

void LocalAssetRoots::set_provider(Provider provider) {
    std::lock_guard lock(m_mutex);
    m_provider = std::move(provider);
}

std::vector<fs::path> LocalAssetRoots::current() const {
    std::lock_guard lock(m_mutex);
    std::vector<fs::path> roots = m_fixed;
    if (m_provider)
        for (auto& root : m_provider()) roots.push_back(std::move(root));
    return roots;
}

bool is_within(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) continue; // trailing separator of "/data/"
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

// Both sides are resolved through links first, so neither "..", nor a link
// inside an allowed folder, reaches a file outside it.
std::optional<fs::path> local_asset_path(std::string_view raw_path, const std::vector<fs::path>& roots) {
    if (raw_path.starts_with('/')) raw_path.remove_prefix(1);
    const fs::path requested = percent_decode(raw_path);
    if (!requested.is_absolute()) return std::nullopt;
    std::error_code ec;
    const fs::path real = fs::canonical(requested, ec);
    if (ec || !fs::is_regular_file(real, ec)) return std::nullopt;
    for (const auto& root : roots) {
        const fs::path real_root = fs::canonical(root, ec);
        if (!ec && is_within(real, real_root)) return real;
    }
    return std::nullopt;
}

} // namespace quillmoor::shell
