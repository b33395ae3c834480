#pragma once

// Keeping sources.file_count exact. Every writer of `files` moves the count by
// a delta inside its own write transaction on the writer connection, so rows
// and count commit or roll back together:
//   - an insert that really created a row adds 1;
//   - a deletion first counts what it will remove with count_rows_removed_by
//     over its own WHERE condition (or count_rows_removed_by_ids_per_source
//     for an id list), deletes, then applies minus that count.
// Removing an archive row removes its members (ON DELETE CASCADE, at every
// nesting level), so these counts include them.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "persistence/db/connection.hpp"

namespace quillmoor::persistence::counts {

// The stored file_count of a source; a missing source gives the NoRows error.
DbResult<std::int64_t> cached_count(Connection& conn, std::int64_t source_id);

// Adds `delta` to the source's file_count. A delta of 0 runs nothing; a
// missing source changes nothing and is no error.
DbResult<void> apply_count_delta(Connection& conn, std::int64_t source_id, std::int64_t delta);

// The rows a DELETE with this WHERE condition over `files` removes: those it
// selects plus the members (at every level) of archives among them. The
// condition uses numbered parameters ?1..?N bound from `params`, whose number
// must match.
// `table` is how `files` is read ("files", or the table with the index the
// condition was written for).
DbResult<std::int64_t> count_rows_removed_by(Connection& conn, std::string_view condition,
                                             const std::vector<SqlValue>& params, std::string_view table = "files");

// The statement count_rows_removed_by runs.
std::string rows_removed_sql(std::string_view condition, std::string_view table = "files");

// For a deletion by ids: per source, the rows removed (the ids and their
// archive members), in the order SQLite yields them. An empty list queries nothing.
DbResult<std::vector<std::pair<std::int64_t, std::int64_t>>>
count_rows_removed_by_ids_per_source(Connection& conn, std::span<const std::int64_t> ids);

} // namespace quillmoor::persistence::counts
