/*
 * Turns an asset request path into an open file, provided it lies below an allowed root. The roots
 * are gathered under a mutex and returned as a copy; a request is then decoded, matched against
 * each root by path components alone, and opened relative to that root's descriptor. Anything that
 * does not fit yields nothing, without a reason.
 */
#include "shell/local_assets.hpp"

#include <sys/stat.h>

#include "platform/sys_at.hpp"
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
    // The provider runs with the mutex held, so it must not call back into this object.
    if (m_provider)
        for (auto& root : m_provider()) roots.push_back(std::move(root));
    return roots;
}

// Components are compared, not characters, so "/database" is not within "/data".
bool is_within(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) continue; // trailing separator of "/data/"
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

namespace {

namespace sys = platform::sys;

// The root as it is written and as it resolves: the page names files by the
// paths the catalogue holds, which start with either form.
std::vector<fs::path> root_forms(const fs::path& root) {
    std::vector<fs::path> forms{root.lexically_normal()};
    std::error_code ec;
    // A root that cannot be resolved, such as a missing folder, keeps just its written form.
    auto real = fs::canonical(root, ec);
    if (!ec && real != forms.front()) forms.push_back(real);
    return forms;
}

// The part of `requested` below `root` ("sub/a.png"), when it is below it.
std::optional<std::string> below(const fs::path& requested, const fs::path& root) {
    if (!is_within(requested, root)) return std::nullopt;
    auto p = requested.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p)
        if (r->empty()) break;
    fs::path rest;
    for (; p != requested.end(); ++p) rest /= *p;
    return rest.string();
}

std::optional<LocalAsset> open_below(const fs::path& root, const std::string& relative) {
    // Links are followed for the root itself, which may be one; the path below it goes through
    // open_beneath.
    auto dir = sys::open_directory(root.string(), sys::Follow::Links);
    if (!dir) return std::nullopt;
    auto file = sys::open_beneath(dir->get(), relative);
    if (!file) return std::nullopt;
    auto info = sys::stat_fd(file->get());
    // Type and size are read from the open descriptor, so they describe the very file that is
    // served; folders and devices are turned away.
    if (!info || !S_ISREG(info->st_mode)) return std::nullopt;
    return LocalAsset{std::move(*file), static_cast<std::uint64_t>(info->st_size), fs::path(relative).filename()};
}

} // namespace

std::optional<LocalAsset> open_local_asset(std::string_view raw_path, const std::vector<fs::path>& roots) {
    // One slash belongs to the URL: "/%2Fhome%2Fa.png" decodes to "/home/a.png", while
    // "/home/a.png" becomes relative and is refused.
    if (raw_path.starts_with('/')) raw_path.remove_prefix(1);
    const fs::path requested = percent_decode(raw_path);
    if (!requested.is_absolute()) return std::nullopt;
    for (const auto& root : roots) {
        for (const auto& form : root_forms(root)) {
            auto relative = below(requested, form);
            // An empty remainder means the request names the root itself.
            if (!relative || relative->empty()) continue;
            // A failed open is not final, as another form or a later root may still hold the file.
            if (auto asset = open_below(form, *relative)) return asset;
        }
    }
    return std::nullopt;
}

} // namespace quillmoor::shell
