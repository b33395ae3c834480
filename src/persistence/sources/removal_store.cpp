/*
 * Empties a source out of the catalogue in bounded steps. A chunk deletes leaf archive members
 * while there are any, otherwise other rows of the source, and adjusts file_count in the same
 * transaction. With a limit above 0, an answer of 0 means no files row of the source is left.
 */
#include "persistence/sources/removal_store.hpp"

#include "persistence/db/database.hpp"
#include "persistence/db/transaction.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::reclaim {

namespace {

// Members whose own members are all gone: deleting them cascades to nothing.
constexpr const char* DELETE_LEAF_MEMBERS =
    "DELETE FROM files WHERE id IN (SELECT id FROM files INDEXED BY idx_files_archive_id "
    "WHERE archive_id IS NOT NULL AND source_id = ?1 "
    "AND NOT EXISTS (SELECT 1 FROM files AS inner_member WHERE inner_member.archive_id = files.id) LIMIT ?2)";
// Runs only once no member is left, so no archive here has members either.
constexpr const char* DELETE_OTHER_ROWS =
    "DELETE FROM files WHERE id IN (SELECT id FROM files WHERE source_id = ?1 LIMIT ?2)";

DbResult<std::int64_t> delete_one_chunk(Connection& c, std::int64_t source_id, std::uint32_t limit) {
    auto deleted = TRY(c.execute(DELETE_LEAF_MEMBERS, source_id, limit));
    // With a.zip holding b.zip holding c, successive chunks take c, then b.zip, and only then
    // a.zip.
    if (deleted == 0) deleted = TRY(c.execute(DELETE_OTHER_ROWS, source_id, limit));
    // SQLite's change count leaves out rows removed by a foreign key cascade, so this delta is
    // exact only because neither statement sets one off.
    if (deleted > 0)
        TRY(c.execute("UPDATE sources SET file_count = file_count + ?1 WHERE id = ?2", -deleted, source_id));
    return deleted;
}

} // namespace

DbResult<std::uint64_t> delete_source_files_chunk(const store::Database& db, std::int64_t source_id,
                                                  std::uint32_t limit) {
    auto deleted = TRY(db.with_connection_mut([&](Connection& conn) {
        return in_transaction(conn, [&](Connection& c) { return delete_one_chunk(c, source_id, limit); });
    }));
    return static_cast<std::uint64_t>(deleted);
}

DbResult<std::uint64_t> delete_source_folders(const store::Database& db, std::int64_t source_id) {
    auto deleted = TRY(db.with_connection_mut(
        [&](Connection& c) { return c.execute("DELETE FROM folders WHERE source_id = ?1", source_id); }));
    return static_cast<std::uint64_t>(deleted);
}

DbResult<std::uint64_t> get_source_file_count(const store::Database& db, std::int64_t source_id) {
    // Counts the rows themselves, independent of the stored file_count.
    return db.with_connection([&](Connection& c) {
        return c.query_value<std::uint64_t>("SELECT COUNT(*) FROM files WHERE source_id = ?1", source_id);
    });
}

} // namespace quillmoor::persistence::reclaim
