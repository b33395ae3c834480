/*
 * Takes the last component and the extension out of a path by searching from its end, returning
 * views into the caller's text.
 */
#include "archives/member_names.hpp"

namespace quillmoor::archives {

std::optional<std::string_view> member_name(std::string_view path) {
    while (!path.empty()) {
        std::size_t slash = path.rfind('/');
        std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
        if (last.empty() || last == ".") continue;
        // Stops instead of looking further left, so "a/.." gives nothing rather than "a".
        if (last == "..") return std::nullopt;
        return last;
    }
    return std::nullopt;
}

std::optional<std::string_view> name_extension(std::string_view name) {
    std::size_t dot = name.rfind('.');
    // The last dot of ".." is at 1, so `dot == 0` does not cover it.
    if (dot == std::string_view::npos || dot == 0 || name == "..") return std::nullopt;
    return name.substr(dot + 1);
}

} // namespace quillmoor::archives
