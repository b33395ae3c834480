#pragma once

// The statements that find a source's rows by remote id, run once per
// synchronised item. They name the index they were written for: in a
// catalogue without statistics (every new one) the planner rates
// (source_id, index_generation) as good a match as (remote_id) and reads
// every row of the source for each item, which makes a first sync grow
// with the square of the account; and which statistics a catalogue holds
// is no plan's to depend on. The index is a core one, made at every open.

#include <cstddef>
#include <string>

namespace quillmoor::persistence::files {

// `files` read through its remote-id index.
inline constexpr const char* FILES_BY_REMOTE_ID = "files INDEXED BY idx_files_remote_id";

inline constexpr const char* REMOTE_ID_CONDITION = "source_id = ?1 AND remote_id = ?2";

inline constexpr const char* SELECT_ID_BY_REMOTE_ID =
    "SELECT id FROM files INDEXED BY idx_files_remote_id WHERE source_id = ?1 AND remote_id = ?2";
inline constexpr const char* DELETE_BY_REMOTE_ID =
    "DELETE FROM files INDEXED BY idx_files_remote_id WHERE source_id = ?1 AND remote_id = ?2";
inline constexpr const char* SOURCE_HOLDS_REMOTE_ID =
    "SELECT DISTINCT source_id FROM files INDEXED BY idx_files_remote_id WHERE source_id = ?1 AND remote_id = ?2 "
    "LIMIT 1";

// "source_id = ?1 AND remote_id IN (?2,…)" for `count` ids, to read over
// FILES_BY_REMOTE_ID: the stale rows a reconciliation removes, a chunk at a time.
std::string remote_id_list_condition(std::size_t count);

} // namespace quillmoor::persistence::files
