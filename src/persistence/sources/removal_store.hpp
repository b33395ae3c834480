#pragma once

// The catalogue statements of a source's removal. Each chunk is its own
// short write transaction, so a removal interrupted at any point leaves
// committed chunks deleted, the file count lowered by exactly those rows,
// and the next run continues from there.

#include <cstdint>

#include "persistence/db/error.hpp"

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::persistence::reclaim {

// Rows per deletion chunk.
inline constexpr std::uint32_t REMOVAL_CHUNK_ROWS = 50'000;

// Deletes up to `limit` of the source's files rows and lowers its
// file_count by the rows deleted, in one transaction; answers that number.
// Archive members go first, innermost first, so that no deletion removes
// further rows through the archive foreign key behind the count's back.
DbResult<std::uint64_t> delete_source_files_chunk(const store::Database& db, std::int64_t source_id,
                                                  std::uint32_t limit);

// Deletes the source's folders rows; answers how many.
DbResult<std::uint64_t> delete_source_folders(const store::Database& db, std::int64_t source_id);

// The source's files rows, counted now on a pooled connection.
DbResult<std::uint64_t> get_source_file_count(const store::Database& db, std::int64_t source_id);

} // namespace quillmoor::persistence::reclaim
