#include "persistence/listings/subfolder_names.hpp"

#include <algorithm>
#include <utility>

#include "support/utf8.hpp"

namespace quillmoor::persistence::listings {

namespace {} // namespace

// Byte order breaks ties between names equal in lower case ("Docs", "docs"),
// so both plans answer the same list whatever order their rows came in.
std::vector<std::string> ordered_subfolder_names(std::vector<std::string> names, bool show_hidden) {
    if (!show_hidden) std::erase_if(names, [](const std::string& n) { return n.starts_with('.'); });
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(names.size());
    for (auto& name : names) keyed.emplace_back(support::utf8::to_lower_utf8(name), std::move(name));
    std::sort(keyed.begin(), keyed.end());
    keyed.erase(std::unique(keyed.begin(), keyed.end()), keyed.end());
    std::vector<std::string> out;
    out.reserve(keyed.size());
    for (auto& entry : keyed) out.push_back(std::move(entry.second));
    return out;
}

std::optional<std::string_view> subfolder_of_path(std::string_view path, std::string_view below) {
    auto rest = path.starts_with(below) ? path.substr(below.size()) : path;
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    return rest.substr(0, slash);
}

} // namespace quillmoor::persistence::listings
