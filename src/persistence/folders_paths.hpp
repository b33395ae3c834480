#pragma once

// Path rules shared by the folder rows and the path-scoped deletions.
//
// A subtree is matched by an exact prefix: file names are case-sensitive, so
// a folder "Docs" never takes in "docs/...". SQLite's LIKE is case-blind for
// ASCII letters, so the escaped LIKE pattern alone is not enough; the range
// [path + "/", path + "0") is the exact, case-sensitive prefix test ('0'
// follows '/' in every encoding we store), and it is what lets the
// (source_id, path) index serve the query.

#include <string>
#include <string_view>

namespace quillmoor::persistence::folders {

// The parent of a catalogue path: the text before the last '/', or "/" when
// there is no '/' or the only one leads the path.
// FIXME: the files store defines the same rule as files::parent_path_of; keep one.
std::string parent_path_of(std::string_view path);

// The LIKE pattern of everything strictly below `path`: the path with '\',
// '%' and '_' preceded by '\', followed by "/%". Used with ESCAPE '\'.
std::string subtree_pattern(std::string_view path);

// Rows strictly below folder ?2, with ?3 its subtree_pattern.
inline constexpr const char* BELOW_PATH_CONDITION =
    "(path >= ?2 || '/' AND path < ?2 || '0' AND path LIKE ?3 ESCAPE '\\')";

// The source ?1's row at ?2 and every row below it (?3 the subtree pattern).
// The outer range [?2, ?2 + "0") keeps the whole test on the index.
inline constexpr const char* TREE_CONDITION =
    "source_id = ?1 AND path >= ?2 AND path < ?2 || '0' "
    "AND (path = ?2 OR (path >= ?2 || '/' AND path LIKE ?3 ESCAPE '\\'))";

} // namespace quillmoor::persistence::folders
