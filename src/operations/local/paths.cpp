/*
 * Splits, joins and compares paths purely as text, without asking the disk, so links and ".." are
 * not resolved. Callers that need real locations must resolve the paths first, as a comparison by
 * is_within() sees only the components as written.
 */
#include "operations/local/paths.hpp"

namespace quillmoor::operations::local {

namespace {

std::string_view without_trailing_slashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

} // namespace

std::string join(std::string_view folder, std::string_view name) {
    std::string out(folder);
    // An empty folder gives "/name", an absolute path, so callers with a bare name must handle
    // that case themselves.
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

std::string last_component(std::string_view path) {
    path = without_trailing_slashes(path);
    if (path == "/") return {};
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string parent_folder(std::string_view path) {
    path = without_trailing_slashes(path);
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos || path == "/") return {};
    // For "/a" the cut below would give an empty string, which means no parent.
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

// The views point into the caller's text, which must outlive them.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        auto part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

bool is_within(std::string_view path, std::string_view ancestor) {
    bool path_absolute = path.starts_with('/'), ancestor_absolute = ancestor.starts_with('/');
    // Without this, "a/b" would count as inside "/a", since components() drops the leading slash.
    if (path_absolute != ancestor_absolute) return false;
    auto inner = components(path), outer = components(ancestor);
    if (outer.size() > inner.size()) return false;
    // Equal paths pass, and "/a/bc" is not inside "/a/b" because "bc" and "b" differ as whole
    // components.
    for (std::size_t i = 0; i < outer.size(); ++i)
        if (inner[i] != outer[i]) return false;
    return true;
}

std::int64_t modified_seconds(const struct stat& st) {
    return st.st_mtim.tv_sec < 0 ? 0 : static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

} // namespace quillmoor::operations::local
