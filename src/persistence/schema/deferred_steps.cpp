/*
 * Measures, checks and carries out the catalogue's deferred schema steps, each through a callback
 * on the database's connection. The parent-path steps read the highest id once and hand the range
 * to run_windowed_backfill, while the recount does all its work in a single transaction. The
 * functions hold no state between calls; what is done can be read back only from the catalogue.
 */
#include "persistence/schema/deferred_steps.hpp"

#include "persistence/db/database.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/schema/backfill.hpp"
#include "persistence/settings/keys.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::deferred {

namespace {

using store::Database;
namespace keys = settings::keys;

DbResult<std::int64_t> read_number(const Database& db, const char* sql) {
    return db.with_connection([&](Connection& c) { return c.query_value<std::int64_t>(sql); });
}

} // namespace

DbResult<bool> index_present(const Database& db, bool (*present)(Connection&)) {
    return db.with_connection([&](Connection& c) -> DbResult<bool> { return present(c); });
}

DbResult<void> create_index(const Database& db, const index_names::IndexDefinition& index, const char* create_sql) {
    return db.with_connection_mut([&](Connection& c) -> DbResult<void> {
        // The CREATE INDEX texts say IF NOT EXISTS, so without the drop an index of the same name
        // with an older definition would silently stay. A current index is dropped and rebuilt
        // too, so check index_present first.
        TRY(c.execute_batch(std::string("DROP INDEX IF EXISTS ") + index.name));
        return c.execute_batch(create_sql);
    });
}

DbResult<std::int64_t> stored_file_total(const Database& db) {
    // SUM over no rows is NULL; COALESCE makes an empty table count as 0.
    return read_number(db, "SELECT COALESCE(SUM(file_count), 0) FROM sources");
}

DbResult<std::int64_t> folder_row_count(const Database& db) { return read_number(db, "SELECT COUNT(*) FROM folders"); }

DbResult<void> backfill_files_parent_path(const Database& db) {
    auto max_id = TRY(read_number(db, "SELECT COALESCE(MAX(id), 0) FROM files"));
    TRY(run_windowed_backfill(db, FILES_PARENT_PATH_BACKFILL, max_id, FILES_BACKFILL_WINDOW));
    return {};
}

DbResult<void> backfill_folders_parent_path(const Database& db) {
    auto max_id = TRY(read_number(db, "SELECT COALESCE(MAX(id), 0) FROM folders"));
    TRY(run_windowed_backfill(db, FOLDERS_PARENT_PATH_BACKFILL, max_id, FOLDERS_BACKFILL_WINDOW));
    return {};
}

DbResult<bool> recount_recorded(const Database& db) {
    return db.with_connection([](Connection& c) -> DbResult<bool> {
        auto revision = TRY(c.query_optional<std::int64_t>("SELECT CAST(value AS INTEGER) FROM settings WHERE key = ?1",
                                                           keys::FILE_COUNTS_RECOMPUTE_REVISION));
        // No stored revision means not recorded, and a value that is not numeric casts to 0, which
        // also asks for a recount.
        return revision && *revision >= 2;
    });
}

DbResult<void> recount_files(const Database& db) {
    return db.with_connection_mut([](Connection& conn) {
        return in_transaction(conn, [](Connection& c) -> DbResult<void> {
            // Every file row counts, those inside archives too, and a source without files gets 0.
            TRY(c.execute(
                "UPDATE sources SET file_count = (SELECT COUNT(*) FROM files WHERE files.source_id = sources.id)"));
            // Written in the same transaction as the counts: if either fails, both roll back and
            // recount_recorded still asks for the work.
            TRY(c.execute("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)",
                          keys::FILE_COUNTS_RECOMPUTE_REVISION, "2"));
            TRY(c.execute("DELETE FROM settings WHERE key = ?1", keys::FILE_COUNTS_RECOMPUTED_V1));
            return {};
        });
    });
}

} // namespace quillmoor::persistence::deferred
