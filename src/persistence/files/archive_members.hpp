#pragma once

// Member rows of archives: ordinary `files` rows whose archive_id is the
// archive's row, path "{archive path}:{member path}" and archive_path the
// member's path inside it. They are written in chunks, each its own
// transaction, and count as complete only once the last chunk has recorded
// the number of rows it left (table archive_contents).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "models/archive_entry.hpp"
#include "models/indexed_file.hpp"
#include "persistence/db/connection.hpp"

namespace quillmoor::persistence::files {

// How many failed member inserts a chunk reports by name.
inline constexpr std::size_t MEMBER_FAILURES_NAMED = 10;

// An archive's own (top-level) row, as the archive commands read it.
struct ArchiveRow {
    std::int64_t source_id = 0;
    std::string path;
    std::optional<std::string> remote_id;
};

// The row with this id when it is not itself an archive member; the NoRows
// error when there is none.
DbResult<ArchiveRow> read_archive_row(Connection& conn, std::int64_t archive_id);

// The archive's member rows ordered by archive_path (plain text order).
DbResult<std::vector<models::indexed_file::IndexedFile>> query_archive_members(Connection& conn,
                                                                               std::int64_t archive_id);

// True when the member rows are the whole listing an indexing wrote: a
// completion record exists and the rows it counted are all still there (at
// least one).
DbResult<bool> archive_members_complete(Connection& conn, std::int64_t archive_id);

// One chunk of members to insert for an archive of a source.
struct MemberChunk {
    std::int64_t source_id = 0;
    std::int64_t archive_id = 0;
    std::string archive_path{}; // the text before ":" in each member's path
    std::span<const models::archive_entry::ArchiveEntry> members{};
    bool first = false; // first removes the rows and record an earlier indexing left
    bool last = false;  // last records the archive's member rows as complete
};

// What one chunk wrote.
struct ChunkOutcome {
    std::int64_t inserted = 0;
    std::int64_t failed = 0;
    std::vector<std::pair<std::string, std::string>> failures; // (member path, error) of the first few
};

// Writes one chunk in one transaction on `conn` (the writer): single inserts
// that fail (a repeated member path) are counted and passed over; the
// source's file_count moves by exactly the rows added and removed. Any other
// failure rolls the chunk back and is returned.
DbResult<ChunkOutcome> write_member_chunk(Connection& conn, const MemberChunk& chunk);

} // namespace quillmoor::persistence::files
