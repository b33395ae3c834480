/*
 * Cuts names and extensions out of paths as views into the caller's text, which must outlive them.
 */
#include "models/file_entry.hpp"

namespace quillmoor::models::file_entry {

std::string_view last_component(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    if (path == "/") return {};
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<std::string_view> raw_extension(std::string_view name) {
    // Without this, ".." would get an empty extension, as its last dot is at index 1.
    if (name == "..") return std::nullopt;
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

} // namespace quillmoor::models::file_entry
