/*
 * Builds a full-text trigram index over file names and extends it in windows of ids. A single
 * stored id, covered_to, says how far the index has come: the triggers maintain rows up to it on
 * delete and rename, and rows above it wait for catch_up. build_name_trigram_index creates the
 * tables and triggers if needed, then catches up. Each window commits together with its new
 * covered id, so work that stops can resume from there.
 */
#include "persistence/schema/name_trigrams.hpp"

#include <algorithm>

#include "persistence/db/database.hpp"
#include "persistence/db/transaction.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::name_trigrams {

namespace {

// detail=none keeps only which rows hold a trigram: the queries ask no
// more, and the index stays about a tenth of the catalogue. External
// content: the names live in files alone.
constexpr const char* CREATE_INDEX = R"sql(
DROP TRIGGER IF EXISTS files_name_trigrams_after_delete;
DROP TRIGGER IF EXISTS files_name_trigrams_after_rename;
DROP TABLE IF EXISTS files_name_trigrams;
DROP TABLE IF EXISTS files_name_trigram_coverage;
CREATE VIRTUAL TABLE files_name_trigrams USING fts5(
    name, content='files', content_rowid='id', tokenize='trigram', detail='none');
CREATE TABLE files_name_trigram_coverage (covered_to INTEGER NOT NULL);
INSERT INTO files_name_trigram_coverage (covered_to) VALUES (0);
CREATE TRIGGER files_name_trigrams_after_delete AFTER DELETE ON files
WHEN old.id <= (SELECT covered_to FROM files_name_trigram_coverage)
BEGIN
    INSERT INTO files_name_trigrams (files_name_trigrams, rowid, name) VALUES ('delete', old.id, old.name);
END;
CREATE TRIGGER files_name_trigrams_after_rename AFTER UPDATE OF name ON files
WHEN old.id <= (SELECT covered_to FROM files_name_trigram_coverage)
BEGIN
    INSERT INTO files_name_trigrams (files_name_trigrams, rowid, name) VALUES ('delete', old.id, old.name);
    INSERT INTO files_name_trigrams (rowid, name) VALUES (new.id, new.name);
END;
)sql";

// All four parts must exist. If one trigger is missing the count is 3, the answer is false, and
// the build starts over from an empty index.
constexpr const char* PARTS_PRESENT =
    "SELECT COUNT(*) = 4 FROM sqlite_master WHERE (type = 'table' AND name IN ('files_name_trigrams', "
    "'files_name_trigram_coverage')) OR (type = 'trigger' AND tbl_name = 'files' AND name IN "
    "('files_name_trigrams_after_delete', 'files_name_trigrams_after_rename'))";

// The two-argument MAX keeps the result from going negative when the highest files were deleted:
// highest id 900 with 1000 covered gives 0. It measures a distance between ids, so gaps count as
// rows.
constexpr const char* UNCOVERED_ROWS =
    "SELECT MAX(0, COALESCE((SELECT MAX(id) FROM files), 0) - (SELECT covered_to FROM files_name_trigram_coverage))";

DbResult<std::int64_t> covered_to(Connection& conn) {
    return conn.query_value<std::int64_t>("SELECT covered_to FROM files_name_trigram_coverage");
}

// One window: the rows in (covered, until] and the new covered id together.
DbResult<void> add_window(Connection& conn, std::int64_t until) {
    return in_transaction(conn, [&](Connection& c) -> DbResult<void> {
        // Read inside the transaction, so the rows added and the id recorded start from the same
        // point.
        auto from = TRY(covered_to(c));
        TRY(c.execute("INSERT INTO files_name_trigrams (rowid, name) SELECT id, name FROM files "
                      "WHERE id > ?1 AND id <= ?2",
                      from, until));
        // If `until` lies below `from`, the INSERT selects nothing and the larger value keeps the
        // covered id from moving back.
        TRY(c.execute("UPDATE files_name_trigram_coverage SET covered_to = ?1", std::max(from, until)));
        return {};
    });
}

} // namespace

DbResult<bool> index_present(Connection& conn) { return conn.query_value<bool>(PARTS_PRESENT); }

DbResult<void> build_name_trigram_index(const store::Database& db) {
    TRY(db.with_connection_mut([](Connection& conn) -> DbResult<void> {
        if (TRY(index_present(conn))) return {};
        // The script drops leftovers of an incomplete set and resets coverage to 0 in one
        // transaction, so an empty index is never paired with an old covered id.
        return in_transaction(conn, [](Connection& c) { return c.execute_batch(CREATE_INDEX); });
    }));
    return catch_up(db);
}

DbResult<std::int64_t> uncovered_rows(Connection& conn) { return conn.query_value<std::int64_t>(UNCOVERED_ROWS); }

DbResult<void> catch_up(const store::Database& db) {
    auto present = TRY(db.with_connection([](Connection& c) { return index_present(c); }));
    // Without the index this succeeds and does nothing, so it may be called before the build.
    if (!present) return {};
    for (;;) {
        auto step = db.with_connection_mut([](Connection& c) -> DbResult<bool> {
            auto from = TRY(covered_to(c));
            // Read anew on each pass, so files added while the loop runs are picked up as well.
            auto last = TRY(c.query_value<std::int64_t>("SELECT COALESCE(MAX(id), 0) FROM files"));
            if (last <= from) return false;
            TRY(add_window(c, std::min(last, from + CATCH_UP_WINDOW)));
            return true;
        });
        if (!step) return std::unexpected(std::move(step).error());
        if (!*step) return {};
        // Called after the connection callback has returned and its window has committed, so the
        // pause does not fall inside a write transaction.
        give_way_to_other_writers();
    }
}

} // namespace quillmoor::persistence::name_trigrams
