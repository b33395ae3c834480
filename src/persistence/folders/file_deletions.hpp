#pragma once

// Removing whole subtrees or stale rows from `files`. Each deletion counts
// what it removes (archive members included) and lowers sources.file_count by
// that much in the same transaction, so rows and count commit together.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "persistence/db/error.hpp"
#include "persistence/folders/row_mark.hpp"

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::persistence::folders {

// Ids of one statement's IN list.
inline constexpr std::size_t STALE_IDS_PER_STATEMENT = 500;

// Deletes the source's file row at `path` and every row below it. Answers the
// rows the DELETE itself removed (archive members going with them are not
// included in the answer, but are in the count adjustment).
DbResult<std::int64_t> delete_files_under_path(const store::Database& db, std::int64_t source_id,
                                               std::string_view path);

// After a complete remote listing: deletes every row of the source whose
// remote id is not in `keep`, in IN lists of 500 ids, all in one transaction.
// Answers the rows the DELETEs themselves removed. Rows written after
// `written_before` (a copy or a rename into the share during a sync) stay
// until a later listing speaks for them.
DbResult<std::int64_t> delete_files_not_in_remote_ids(const store::Database& db, std::int64_t source_id,
                                                      const std::unordered_set<std::string>& keep,
                                                      const RowMark& written_before = {});

// Marks the start of a sync: the newest row ids (AUTOINCREMENT ids only
// grow) and the write stamp so far, which it moves on so that every later
// update stamps its row above the mark.
DbResult<RowMark> mark_sync_start(const store::Database& db);

} // namespace quillmoor::persistence::folders
