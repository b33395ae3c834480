#pragma once

// The subtree conditions of the folder rows and path-scoped deletions.
//
// A subtree is matched by an exact byte-range prefix (files::subtree_of):
// file names are case-sensitive, so "Docs" never takes in "docs/...", and
// '%', '_' and '\' are plain characters. SQLite's LIKE would fold ASCII case
// and needs escaping; the range needs neither and is served by the unique
// (source_id, path) index.

namespace quillmoor::persistence::folders {

// Rows strictly below a folder, taking (?2 below_from, ?3 below_until).
inline constexpr const char* BELOW_PATH_CONDITION = "(path >= ?2 AND path < ?3)";

// The source ?1's row at ?2 and every row below it, taking (?3 below_from,
// ?4 below_until). The outer range [?2, ?4) keeps the whole test on the index.
inline constexpr const char* TREE_CONDITION =
    "source_id = ?1 AND path >= ?2 AND path < ?4 AND (path = ?2 OR path >= ?3)";

} // namespace quillmoor::persistence::folders
