/*
 * Decides from path text alone, without touching the disk, whether paths lie on different
 * removable or mounted volumes. A container is a folder such as /mnt whose entries, `depth` levels
 * down, count as volume roots. volume_root_with finds the root for one path, and
 * volume_separated_with compares two of them; crosses_volume_boundary_with looks only at the
 * container prefixes. Links and ".." are not resolved here, so callers must pass paths where that
 * does not matter.
 */
#include "platform/volume_boundary.hpp"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace quillmoor::volume_boundary {

namespace {

// A sibling whose name merely starts with the prefix (/mntX) is not under it.
bool at_or_under(std::string_view path, std::string_view prefix) {
    if (path == prefix) return true;
    if (!path.starts_with(prefix)) return false;
    // Here `path` is longer than `prefix`, so the index is in range.
    return prefix.ends_with('/') || path[prefix.size()] == '/';
}

// Empty pieces are dropped, so "/usb//docs" gives "usb" and "docs".
std::vector<std::string_view> components(std::string_view rest) {
    std::vector<std::string_view> pieces;
    while (!rest.empty()) {
        auto slash = rest.find('/');
        auto piece = rest.substr(0, slash);
        if (!piece.empty()) pieces.push_back(piece);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return pieces;
}

// With prefix /mnt and depth 1, "/mnt/usb/docs" gives "/mnt/usb"; "/mnt" itself has too few pieces
// and gives nothing.
std::optional<std::string> candidate_root(std::string_view normalized, const VolumeContainer& container) {
    if (!at_or_under(normalized, container.prefix)) return std::nullopt;
    auto pieces = components(normalized.substr(container.prefix.size()));
    if (pieces.size() < container.depth) return std::nullopt;
    std::string root = container.prefix;
    for (std::size_t i = 0; i < container.depth; ++i) {
        if (!root.ends_with('/')) root += '/';
        root += pieces[i];
    }
    return root;
}

std::string current_user() {
    // An empty USER counts as unset, and the effective user's passwd entry is asked instead.
    if (const char* user = std::getenv("USER"); user && *user) return user;
    if (const passwd* entry = ::getpwuid(::geteuid())) return entry->pw_name;
    return {};
}

} // namespace

std::string normalize(std::string_view path) {
    while (path.ends_with('/')) path.remove_suffix(1);
    // Both "" and "///" end up here; the root is the one result that keeps its slash.
    if (path.empty()) return "/";
    return std::string(path);
}

std::vector<VolumeContainer> containers_for_user(std::string_view user) {
    std::vector<VolumeContainer> containers;
    // An empty name would make /run/media itself the container, and a slash would shift the depth,
    // so both leave only the general folders.
    if (!user.empty() && user.find('/') == std::string_view::npos) {
        containers.push_back({normalize("/run/media/" + std::string(user)), 1});
        containers.push_back({normalize("/media/" + std::string(user)), 1});
    }
    containers.push_back({"/media", 1});
    containers.push_back({"/mnt", 1});
    return containers;
}

const std::vector<VolumeContainer>& default_containers() {
    // Built on the first call and kept, so a later change of USER has no effect.
    static const std::vector<VolumeContainer> containers = containers_for_user(current_user());
    return containers;
}

std::optional<std::string> volume_root_with(std::string_view path, const std::vector<VolumeContainer>& containers) {
    std::string normalized = normalize(path);
    std::optional<std::string> best;
    for (const auto& container : containers) {
        auto candidate = candidate_root(normalized, container);
        // The longest root wins: for user ann, "/media/ann/USB/a" gives "/media/ann/USB" from her
        // own container and only "/media/ann" from /media.
        if (candidate && (!best || candidate->size() > best->size())) best = std::move(candidate);
    }
    return best;
}

bool volume_separated_with(std::string_view a, std::string_view b, const std::vector<VolumeContainer>& containers) {
    auto root_a = volume_root_with(a, containers);
    auto root_b = volume_root_with(b, containers);
    // Two paths outside the containers count as together, even if their devices differ.
    if (!root_a && !root_b) return false;
    if (!root_a || !root_b) return true;
    return *root_a != *root_b;
}

bool volume_separated(std::string_view a, std::string_view b) {
    return volume_separated_with(a, b, default_containers());
}

bool crosses_volume_boundary_with(std::string_view root, std::string_view path,
                                  const std::vector<VolumeContainer>& containers) {
    std::string normalized_root = normalize(root);
    std::string normalized_path = normalize(path);
    for (const auto& container : containers) {
        // Only entering a container counts: from "/" to "/mnt/usb" crosses, from "/mnt" to
        // "/mnt/usb" or from "/mnt/usb" to "/home" does not.
        if (at_or_under(normalized_path, container.prefix) && !at_or_under(normalized_root, container.prefix))
            return true;
    }
    return false;
}

bool is_system_root(std::string_view path) { return normalize(path) == "/"; }

} // namespace quillmoor::volume_boundary
