/*
 * Derives a path's parent and builds the escaped LIKE pattern for its subtree.
 */
#include "persistence/folders_paths.hpp"

namespace quillmoor::persistence::folders {

std::string parent_path_of(std::string_view path) {
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string subtree_pattern(std::string_view path) {
    std::string pattern;
    pattern.reserve(path.size() + 4);
    for (char c : path) {
        // "a_b" becomes "a\_b", so the underscore matches only itself and not any character.
        if (c == '\\' || c == '%' || c == '_') pattern += '\\';
        pattern += c;
    }
    pattern += "/%";
    return pattern;
}

} // namespace quillmoor::persistence::folders
