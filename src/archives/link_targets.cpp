#include "archives/link_targets.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace quillmoor::archives {

namespace {

// The components of a relative name, without empty and "." ones.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = std::min(path.find('/', start), path.size());
        auto part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

// How far the target climbs from `depth` folders below the extraction
// folder; the reason when it leaves it or climbs after a name.
std::optional<std::string_view> climb_escape(std::string_view target, std::size_t depth) {
    if (target.empty()) return "link without a target";
    if (target.starts_with('/')) return "link to an absolute path";
    std::size_t climbs = 0;
    bool named = false;
    for (auto part : components(target)) {
        if (part != "..") {
            named = true;
            continue;
        }
        if (named) return "link target with \"..\" after a name";
        if (++climbs > depth) return "link to a place outside the folder";
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string_view> symlink_escape(std::string_view link_path, std::string_view target) {
    auto own = components(link_path);
    std::size_t depth = own.empty() ? 0 : own.size() - 1;
    return climb_escape(target, depth);
}

std::optional<std::string_view> hardlink_escape(std::string_view target) { return climb_escape(target, 0); }

} // namespace quillmoor::archives
