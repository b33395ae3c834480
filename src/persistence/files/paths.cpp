/*
 * Holds the text rules for catalogue paths, working on strings alone without touching the database
 * or the file system. Comparison lower-cases both sides if asked and then compares bytes, and
 * subtree bounds are byte ranges for SQL to use. Text that is not valid UTF-8 is never
 * lower-cased.
 */
#include "persistence/files/paths.hpp"

#include "models/file_entry.hpp"
#include "support/utf8.hpp"

namespace quillmoor::persistence::files {

namespace {

std::string lowered(std::string_view text) {
    if (!support::utf8::is_valid_utf8(text)) return std::string(text);
    return support::utf8::to_lower_utf8(text);
}

bool within(std::string_view candidate, std::string_view root) {
    if (candidate == root) return true;
    // The '/' right after the root keeps "/photos2" out of "/photos". A root normalised from "/"
    // is empty, so every path starting with '/' lies within it.
    return candidate.size() > root.size() && candidate.starts_with(root) && candidate[root.size()] == '/';
}

} // namespace

std::string parent_path_of(std::string_view path) {
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string normalize_for_compare(std::string_view path) {
    while (path.ends_with('/')) path.remove_suffix(1);
    return std::string(path);
}

std::string_view debug_name(MatchMode mode) { return mode == MatchMode::Exact ? "Exact" : "Within"; }

bool matches(MatchMode mode, std::string_view candidate, std::string_view root, bool case_insensitive) {
    if (case_insensitive) return matches(mode, lowered(candidate), lowered(root), false);
    return mode == MatchMode::Exact ? candidate == root : within(candidate, root);
}

std::optional<std::string> extension_of(std::string_view name) {
    if (!support::utf8::is_valid_utf8(name)) return std::nullopt;
    auto raw = models::file_entry::raw_extension(name);
    if (!raw) return std::nullopt;
    return support::utf8::to_lower_utf8(*raw);
}

Subtree subtree_of(std::string_view path) {
    if (path.empty()) return Subtree{}; // an empty range: nothing lies below
    std::string below(path);
    // For "/a" the range runs from "/a/" to "/a0": "/a/x" falls inside, while "/a.txt" sorts
    // before it and "/ab" after it.
    return Subtree{std::string(path), below + "/", below + "0"};
}

Subtree folder_subtree_of(std::string_view folder) {
    while (folder.ends_with('/')) folder.remove_suffix(1);
    // subtree_of("/") would start at "//" and miss "/a", so the whole source needs its own bounds.
    if (folder.empty()) return Subtree{"/", "/", "0"};
    return subtree_of(folder);
}

} // namespace quillmoor::persistence::files
