/*
 * Translates between the interface's virtual paths for remote sources and the ids and folders
 * behind them, working on the text alone.
 */
#include "commands/file_operations/remote_root.hpp"

#include <charconv>
#include <string>

#include "operations/local/paths.hpp"

namespace quillmoor::commands::file_operations {

namespace {
constexpr std::string_view VIRTUAL_ROOT = "/cloud-source/";
}

std::optional<std::int64_t> synthetic_remote_source_id(std::string_view path) {
    std::string text(path);
    for (char& c : text)
        if (c == '\\') c = '/';
    while (!text.empty() && text.back() == '/') text.pop_back();
    // The bare "/cloud-source/" has lost its last slash by now, so it is too short and names no
    // source.
    if (text.size() <= VIRTUAL_ROOT.size() || !text.starts_with(VIRTUAL_ROOT)) return std::nullopt;
    std::string_view rest = std::string_view(text).substr(VIRTUAL_ROOT.size());
    // std::from_chars takes no leading plus, so "+7" is read as "7".
    if (rest.starts_with('+')) rest.remove_prefix(1);
    std::int64_t id = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), id);
    // The number must fill the rest: "7/inbox" stops at the slash and gives nothing.
    if (rest.empty() || error != std::errc{} || end != rest.data() + rest.size()) return std::nullopt;
    return id;
}

std::string share_folder_of(std::string_view path, std::int64_t source_id) {
    std::string root = std::string(VIRTUAL_ROOT) + std::to_string(source_id);
    if (!path.starts_with(root)) return std::string(path);
    std::string_view rest = path.substr(root.size());
    if (!rest.empty() && rest.front() != '/') return std::string(path); // "/cloud-source/71" is not source 7
    while (rest.starts_with('/')) rest.remove_prefix(1);
    // With nothing left, "/cloud-source/7" becomes "/".
    return "/" + std::string(rest);
}

bool is_file_system_root(std::string_view path) {
    // The leading slash keeps an empty relative path from counting as the root.
    return path.starts_with('/') && operations::local::components(path).empty();
}

} // namespace quillmoor::commands::file_operations
