#pragma once

// The path rules every writer and reader of catalogue paths shares: the
// parent of a path, the form paths are compared in, whether a path lies
// within a source root, a name's extension and the bounds of a subtree.

#include <optional>
#include <string>
#include <string_view>

namespace quillmoor::persistence::files {

// The one rule for `files.parent_path` and `folders.parent_path`: the text
// before the last '/', or "/" when there is no '/' or only a leading one.
std::string parent_path_of(std::string_view path);

// A path without its trailing '/' characters; "/" alone becomes "". Nothing
// else changes: '\' is a name character, case and '.'/'..' stay.
std::string normalize_for_compare(std::string_view path);

// How a path is compared with a source root.
enum class MatchMode { Within, Exact };

// "Within" or "Exact".
std::string_view debug_name(MatchMode mode);

// Exact: the texts are equal. Within: equal, or `candidate` continues `root`
// with "/". Both texts should be in comparison form; with `case_insensitive`
// they are lower-cased first.
bool matches(MatchMode mode, std::string_view candidate, std::string_view root, bool case_insensitive);

// The lower-cased text after the last '.' of a name; none when the name has
// no '.', only a leading one, is "..", or is not valid UTF-8. "notes." gives "".
std::optional<std::string> extension_of(std::string_view name);

// A path and the byte range that holds exactly the paths below it:
// [below_from, below_until) is [path + "/", path + "0"), '0' being the byte
// after '/'. A range compares bytes, so letter case, '%', '_' and '\' are
// plain characters, unlike in LIKE, and the unique (source_id, path) index
// serves it.
struct Subtree {
    std::string path;
    std::string below_from;
    std::string below_until;
};

// What a deletion of `path` covers: the path itself and what lies below
// path + "/", taken literally. "/" or a folder marker "/photos/" is a name of
// its own, never a whole tree, so a remote item of that name cannot empty a
// source; the empty path covers only itself.
Subtree subtree_of(std::string_view path);

// What a listing, a size or a filter of `folder` covers: trailing '/' add
// nothing ("/r/Docs/" is "/r/Docs"), and "/" is the whole source.
Subtree folder_subtree_of(std::string_view folder);

// "This path and everything below it" over files or folders, taking
// (?1 source id, ?2 path, ?3 below_from, ?4 below_until). One range [?2, ?4)
// of the (source_id, path) index holds the whole test: as two ranges under
// an OR, a catalogue without statistics read every row of the source.
inline constexpr const char* SUBTREE_CONDITION =
    "source_id = ?1 AND path >= ?2 AND path < ?4 AND (path = ?2 OR path >= ?3)";

} // namespace quillmoor::persistence::files
