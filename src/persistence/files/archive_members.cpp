/*
 * Stores and reads back the listing of an archive as rows of `files`. Each chunk is one
 * transaction that inserts its members through a single prepared statement and moves the source's
 * count by the rows gained. The first chunk also clears the earlier listing and the last one
 * writes the completion record, so the chunks of one archive have to arrive in order. Readers
 * compare that record with the rows present to tell a whole listing from a broken-off one.
 */
#include "persistence/files/archive_members.hpp"

#include <fmt/format.h>

#include "persistence/db/transaction.hpp"
#include "persistence/files/row.hpp"
#include "persistence/sources/counts.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::files {

namespace {

// SQLITE_CONSTRAINT: a member path the archive already has. Only this passes
// over one member; anything else (a full disk) ends the chunk.
constexpr int CONSTRAINT_FAILED = 19;

constexpr const char* INSERT_MEMBER =
    "INSERT INTO files (source_id, name, extension, path, size, modified_at, archive_id, archive_path)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

// Removes what an earlier indexing of the archive left, rows and record.
DbResult<void> clear_members(Connection& conn, std::int64_t source_id, std::int64_t archive_id) {
    // The delete gives the number of rows it removed, which is what comes off the source's count.
    // Dropping the record as well keeps an indexing that stops halfway from passing as complete.
    auto removed = TRY(conn.execute("DELETE FROM files WHERE archive_id = ?1", archive_id));
    TRY(counts::apply_count_delta(conn, source_id, -removed));
    TRY(conn.execute("DELETE FROM archive_contents WHERE archive_id = ?1", archive_id));
    return {};
}

// Counts the rows in the table instead of adding up chunk outcomes, so members that were passed
// over are not in member_count and the later comparison still holds.
DbResult<void> record_complete(Connection& conn, std::int64_t archive_id) {
    TRY(conn.execute("INSERT OR REPLACE INTO archive_contents (archive_id, member_count)\n"
                     "VALUES (?1, (SELECT COUNT(*) FROM files WHERE archive_id = ?1))",
                     archive_id));
    return {};
}

DbResult<ChunkOutcome> insert_members(Connection& conn, const MemberChunk& chunk) {
    auto insert = TRY(conn.prepare(INSERT_MEMBER));
    ChunkOutcome outcome;
    for (const auto& member : chunk.members) {
        auto size = static_cast<std::int64_t>(std::min<std::uint64_t>(member.size, INT64_MAX));
        TRY(insert.bind_all(chunk.source_id, member.name, member.extension,
                            fmt::format("{}:{}", chunk.archive_path, member.path), size, member.modified_at,
                            chunk.archive_id, member.path));
        // The result is held back until after the reset, so the statement can be bound again even
        // when this member failed. In SQLite a constraint failure undoes only its own statement;
        // the rows inserted before it stay.
        auto inserted = insert.execute();
        insert.reset();
        if (inserted) {
            ++outcome.inserted;
            continue;
        }
        if (inserted.error().code != CONSTRAINT_FAILED) return std::unexpected(inserted.error());
        // With 12 failures, `failed` ends at 12 while `failures` holds the first 10.
        if (++outcome.failed <= static_cast<std::int64_t>(MEMBER_FAILURES_NAMED))
            outcome.failures.emplace_back(member.path, inserted.error().display());
    }
    return outcome;
}

} // namespace

DbResult<ArchiveRow> read_archive_row(Connection& conn, std::int64_t archive_id) {
    auto stmt = TRY(conn.prepare("SELECT source_id, path, remote_id FROM files WHERE id = ?1 AND archive_id IS NULL"));
    TRY(stmt.bind_all(archive_id));
    if (!TRY(stmt.step())) return std::unexpected(DbError::no_rows());
    return ArchiveRow{TRY(stmt.get<std::int64_t>(0)), TRY(stmt.get<std::string>(1)),
                      TRY(stmt.get<std::optional<std::string>>(2))};
}

DbResult<std::vector<models::indexed_file::IndexedFile>> query_archive_members(Connection& conn,
                                                                               std::int64_t archive_id) {
    auto stmt = TRY(conn.prepare(
        fmt::format("SELECT {} FROM files f WHERE f.archive_id = ?1 ORDER BY f.archive_path", INDEXED_FILE_COLUMNS)));
    TRY(stmt.bind_all(archive_id));
    return stmt.collect([](const Statement& row) { return indexed_file_from_row(row); });
}

DbResult<bool> archive_members_complete(Connection& conn, std::int64_t archive_id) {
    auto recorded = TRY(conn.query_optional<std::int64_t>(
        "SELECT member_count FROM archive_contents WHERE archive_id = ?1", archive_id));
    // A record of 0 members counts as incomplete, although 0 stored rows would match it.
    if (!recorded || *recorded == 0) return false;
    auto stored = TRY(conn.query_value<std::int64_t>("SELECT COUNT(*) FROM files WHERE archive_id = ?1", archive_id));
    return stored == *recorded;
}

DbResult<ChunkOutcome> write_member_chunk(Connection& conn, const MemberChunk& chunk) {
    return in_transaction(conn, [&](Connection& c) -> DbResult<ChunkOutcome> {
        // Has to come before the inserts: old rows hold the same paths and would make the new
        // members fail as repeats.
        if (chunk.first) TRY(clear_members(c, chunk.source_id, chunk.archive_id));
        auto outcome = TRY(insert_members(c, chunk));
        TRY(counts::apply_count_delta(c, chunk.source_id, outcome.inserted));
        if (chunk.last) TRY(record_complete(c, chunk.archive_id));
        return outcome;
    });
}

} // namespace quillmoor::persistence::files
