#pragma once

#include <cstdint>
#include <string>

#include "archives/archive_error.hpp"

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::archives {

// Members written per transaction.
inline constexpr std::size_t MEMBER_CHUNK_SIZE = 1000;

// Catalogues the members of the local archive file at `archive_path` (row
// `archive_id` of source `source_id`) and answers how many rows it added.
//
// The archive is listed first, without the writer; only the inserts take it,
// one transaction per chunk of MEMBER_CHUNK_SIZE, with other writers given a
// turn between chunks. The last chunk records the rows as complete, so an
// indexing that stops partway leaves nothing that passes for the listing: the
// next one removes its rows and starts again. One archive is indexed by one
// caller at a time; a caller that waited finds the work done and adds nothing.
//
// A password-protected archive adds nothing and is no error; a damaged one is
// Corrupted; a failed transaction is Io with the database's text.
ArchiveResult<std::uint64_t> index_archive_contents(const persistence::store::Database& db, std::int64_t source_id,
                                                    std::int64_t archive_id, const std::string& archive_path);

} // namespace quillmoor::archives
