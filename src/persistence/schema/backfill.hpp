#pragma once

// Filling parent_path on rows written before the column existed, in ranges
// of ids, one short write transaction per range, so other writers get the
// writer lock between two ranges.

#include <cstdint>

#include "persistence/db/error.hpp"

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::persistence::deferred {

// Ids per backfill window of `files` and of `folders`.
inline constexpr std::int64_t FILES_BACKFILL_WINDOW = 50'000;
inline constexpr std::int64_t FOLDERS_BACKFILL_WINDOW = 100'000;

// Gives every non-archive file row without one its parent: "/" for a path
// with at most one '/', else the path without its name and the '/' before it.
inline constexpr const char* FILES_PARENT_PATH_BACKFILL =
    "UPDATE files SET parent_path = CASE WHEN length(path) - length(replace(path, '/', '')) <= 1 THEN '/' "
    "ELSE substr(path, 1, length(path) - length(name) - 1) END "
    "WHERE id > ?1 AND id <= ?2 AND parent_path IS NULL AND archive_id IS NULL";

// Gives every folder row without one its parent: the path up to its last
// '/', without that '/', or "/" when that prefix is empty or "/".
inline constexpr const char* FOLDERS_PARENT_PATH_BACKFILL =
    "UPDATE folders SET parent_path = CASE WHEN length(rtrim(path, replace(path, '/', ''))) <= 1 THEN '/' "
    "ELSE substr( rtrim(path, replace(path, '/', '')), 1, length(rtrim(path, replace(path, '/', ''))) - 1 ) END "
    "WHERE id > ?1 AND id <= ?2 AND parent_path IS NULL";

// Runs `update_sql` (?1 = window start, exclusive; ?2 = window end,
// inclusive) over (0, W], (W, 2W], ... until the window end reaches
// `max_id`; answers the number of windows run. The first failing window is
// rolled back and ends the backfill with its error. A window that is not
// positive is refused: it would cover no id while the rows stay unfilled.
DbResult<std::uint64_t> run_windowed_backfill(const store::Database& db, const char* update_sql, std::int64_t max_id,
                                              std::int64_t window);

} // namespace quillmoor::persistence::deferred
