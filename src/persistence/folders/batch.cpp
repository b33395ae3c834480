/*
 * Reads one source's folder rows into sets that can be compared with a fresh listing, and writes
 * the differences back in batches. The snapshot asks two things of each stored path: was its row
 * written after the caller's mark, and does its stored parent differ from the one derived from the
 * path. Deleting and upserting each prepare one statement and run it once per item inside a single
 * transaction.
 */
#include "persistence/folders/batch.hpp"

#include "persistence/db/database.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/files/paths.hpp"
#include "persistence/schema/schema.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::folders {

namespace {

// Parent paths are compared only where the deferred migration has filled them in.
DbResult<FolderSnapshot> read_snapshot(Connection& conn, std::int64_t source_id, const RowMark& written_before) {
    bool compare_parents = has_folders_source_parent_name_index(conn);
    // The parent column is selected only when it will be compared, so the read of column 2 below
    // must stay under the same condition.
    auto stmt = TRY(conn.prepare(
        compare_parents ? "SELECT path, id > ?2 OR write_seq > ?3, parent_path FROM folders WHERE source_id = ?1"
                        : "SELECT path, id > ?2 OR write_seq > ?3 FROM folders WHERE source_id = ?1"));
    TRY(stmt.bind_all(source_id, written_before.folder_id, written_before.write_seq));
    FolderSnapshot snapshot;
    while (TRY(stmt.step())) {
        auto path = TRY(stmt.get<std::string>(0));
        // With the default mark both comparisons are against INT64_MAX, so no row counts as
        // written later and this set stays empty.
        if (TRY(stmt.get<std::int64_t>(1)) != 0) snapshot.written_after.insert(path);
        if (compare_parents) {
            auto stored = TRY(stmt.get<std::optional<std::string>>(2));
            if (!stored || *stored != files::parent_path_of(path)) snapshot.needs_parent_repair.insert(path);
        }
        // The move comes last because both inserts above still need the path.
        snapshot.paths.insert(std::move(path));
    }
    return snapshot;
}

} // namespace

DbResult<FolderSnapshot> load_folder_snapshot(const store::Database& db, std::int64_t source_id,
                                              const RowMark& written_before) {
    return db.with_connection([&](Connection& conn) { return read_snapshot(conn, source_id, written_before); });
}

DbResult<void> remove_folder_paths(const store::Database& db, std::int64_t source_id,
                                   std::span<const std::string> paths) {
    return db.with_connection_mut([&](Connection& conn) {
        return in_transaction(conn, [&](Connection& c) -> DbResult<void> {
            auto stmt = TRY(c.prepare("DELETE FROM folders WHERE source_id = ?1 AND path = ?2"));
            for (const std::string& path : paths) {
                TRY(stmt.bind_all(source_id, path));
                TRY(stmt.execute());
                // The statement is reused, and SQLite needs it reset before it takes the next
                // path's values.
                stmt.reset();
            }
            return {};
        });
    });
}

DbResult<void> upsert_folder_rows(const store::Database& db, std::int64_t source_id, std::span<const FolderRow> rows,
                                  std::int64_t created_at) {
    return db.with_connection_mut([&](Connection& conn) {
        return in_transaction(conn, [&](Connection& c) -> DbResult<void> {
            auto stmt = TRY(c.prepare(UPSERT_FOLDER_SQL));
            for (const FolderRow& row : rows) {
                // Values follow ?1 to ?5, so path comes before name although FolderRow declares
                // them the other way round; both are strings, and a swap would still compile.
                TRY(stmt.bind_all(source_id, row.path, row.name, created_at, files::parent_path_of(row.path)));
                TRY(stmt.execute());
                stmt.reset();
            }
            return {};
        });
    });
}

} // namespace quillmoor::persistence::folders
