/*
 * Brings catalogue rows in line with a change already made on a share: one row rewritten, one
 * deleted, or a whole subtree moved. The rewrite is a single statement, while the deletion and the
 * move each run several dependent steps inside one transaction and answer how many rows were
 * affected.
 */
#include "persistence/files/share_rows.hpp"

#include <string>

#include "persistence/db/database.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/files/operations.hpp"
#include "persistence/files/paths.hpp"
#include "persistence/sources/counts.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::files {

DbResult<void> update_share_file_row(const store::Database& db, std::int64_t id, const ShareFileEntry& entry) {
    return db.with_connection_mut([&](Connection& conn) -> DbResult<void> {
        // ?3 fills both path and remote_id, so the two cannot drift apart. A null size or time
        // falls through COALESCE to the stored value: an entry with size 10 and no time changes
        // the size alone.
        TRY(conn.execute("UPDATE files SET name = ?1, extension = ?2, path = ?3, parent_path = ?4, remote_id = ?3, "
                         "size = COALESCE(?5, size), modified_at = COALESCE(?6, modified_at) WHERE id = ?7",
                         entry.name, extension_of(entry.name), entry.path, parent_path_of(entry.path), entry.size,
                         entry.modified_at, id));
        return {};
    });
}

DbResult<std::int64_t> delete_share_file_row(const store::Database& db, std::int64_t source_id,
                                             std::string_view path) {
    // Shared by the count and the DELETE, so both pick the same rows.
    static constexpr const char* CONDITION = "source_id = ?1 AND path = ?2 AND archive_id IS NULL";
    return db.with_connection_mut([&](Connection& conn) {
        return in_transaction(conn, [&](Connection& c) -> DbResult<std::int64_t> {
            std::vector<SqlValue> params{source_id, std::string(path)};
            // Counted before the DELETE, because afterwards the rows are no longer there to count.
            auto removed = TRY(counts::count_rows_removed_by(c, CONDITION, params));
            TRY(c.execute(std::string("DELETE FROM files WHERE ") + CONDITION, source_id, path));
            TRY(counts::apply_count_delta(c, source_id, -removed));
            return removed;
        });
    });
}

DbResult<std::int64_t> move_share_subtree_rows(const store::Database& db, std::int64_t source_id,
                                               std::string_view old_path, std::string_view new_path) {
    return db.with_connection_mut([&](Connection& conn) {
        return in_transaction(conn, [&](Connection& c) -> DbResult<std::int64_t> {
            auto moved = TRY(move_subtree_rows(c, source_id, old_path, new_path));
            auto tree = subtree_of(new_path);
            // Must follow the path rewrite: the rows are now found under new_path, and their path
            // column already holds the value to copy. Rows with a null remote id keep it.
            TRY(c.execute(std::string("UPDATE files SET remote_id = path WHERE remote_id IS NOT NULL AND ") +
                              SUBTREE_CONDITION,
                          source_id, new_path, tree.below_from, tree.below_until));
            return moved;
        });
    });
}

} // namespace quillmoor::persistence::files
