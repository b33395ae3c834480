/*
 * Brings a catalogue of any age to the current schema by running one fixed sequence of steps, and
 * tells readers whether the deferred indexes have the definition they expect. No version number is
 * read: a step either looks at the live schema first or uses statements such as IF NOT EXISTS that
 * do nothing the second time. Plain column additions go through one helper, while changes of
 * constraints replace a whole table through the rebuild migrations. The order matters, because
 * later steps name tables and columns that earlier ones make.
 */
#include "persistence/schema/schema.hpp"

#include <sqlite3.h>

#include "persistence/labels/seed.hpp"
#include "persistence/schema/index_names.hpp"
#include "persistence/schema/schema_sql.hpp"
#include "persistence/schema/table_shapes.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence {

namespace {

using shapes::Creation;

bool query_true(Connection& conn, std::string_view sql) {
    auto answer = conn.query_value<bool>(sql);
    return answer && *answer;
}

// A failed look at the schema counts as a missing column, so the ALTER still runs and its own
// error reaches the caller instead of the step being skipped silently. The table must exist by
// then, and `alter` must add the same column that is tested for.
DbResult<void> add_column_if_missing(Connection& conn, std::string_view table, std::string_view column,
                                     std::string_view alter) {
    if (schema::has_column(conn, table, column)) return {};
    return conn.execute_batch(alter);
}

// Step 1: PRAGMAs, then the tables every later step relies on.
DbResult<void> create_core_tables(Connection& conn) {
    // These come first because SQLite takes up auto_vacuum without a VACUUM only while the
    // database has no tables.
    TRY(conn.execute_batch(schema_sql::WRITER_PRAGMAS));
    // The predicate picks the columns to keep. A fresh table starts without these two, which
    // migrate_generation_columns and migrate_sources_root_volume add; an existing table is left as
    // it is.
    TRY(conn.execute_batch(
        shapes::create_table_sql(shapes::sources_shape(), "sources", Creation::IfNotExists,
                                 [](std::string_view c) { return c != "current_generation" && c != "root_volume"; })));
    TRY(conn.execute_batch(
        shapes::create_table_sql(shapes::files_shape(), "files", Creation::IfNotExists,
                                 [](std::string_view c) { return c != "index_generation" && c != "write_seq"; })));
    TRY(conn.execute_batch(schema_sql::CORE_INDEXES));
    for (const auto& index : schema_sql::CORE_FILES_INDEXES) TRY(conn.execute_batch(index.create_sql));
    // Settings must exist before the scopes step, whose rename also updates a settings row.
    return conn.execute_batch(schema_sql::SETTINGS_AND_FOLDERS);
}

// Step 2: an older catalogue called scopes "views".
DbResult<void> create_or_rename_scopes(Connection& conn) {
    // The rename replaces the creation: with an empty scopes table already made, ALTER TABLE could
    // not take that name. Once renamed, views is gone, so the next opening takes the other branch
    // and finds scopes in place.
    if (query_true(conn, "SELECT COUNT(*) > 0 FROM sqlite_master WHERE type='table' AND name='views'"))
        return conn.execute_batch(schema_sql::RENAME_VIEWS_TO_SCOPES);
    return conn.execute_batch(schema_sql::SCOPES);
}

DbResult<void> add_files_is_hidden(Connection& conn) {
    if (schema::has_column(conn, "files", "is_hidden")) return {};
    TRY(conn.execute_batch("ALTER TABLE files ADD COLUMN is_hidden INTEGER NOT NULL DEFAULT 0"));
    return conn.execute_batch("CREATE INDEX IF NOT EXISTS idx_files_is_hidden ON files(is_hidden)");
}

// Step 6: tabs in its first form; the rebuilds of steps 10 and 11 bring it
// to the final column order.
DbResult<void> create_first_tabs(Connection& conn) {
    // Both columns left out here are added by ALTER in init_db before the tabs rebuilds, which
    // copy values by column name.
    auto first_form = [](std::string_view c) { return c != "navigation_path" && c != "pane_id"; };
    TRY(conn.execute_batch(shapes::create_table_sql(shapes::tabs_shape(shapes::TabViewModes::WithoutGrid), "tabs",
                                                    Creation::IfNotExists, first_form)));
    return conn.execute_batch("CREATE INDEX IF NOT EXISTS idx_tabs_position ON tabs(position)");
}

// The index's table and partial flag, then its key columns with their
// collations in order, all as the stored schema defines them.
DbResult<bool> index_matches(Connection& conn, const index_names::IndexDefinition& def) {
    // Kept by the connection: reads ask this before choosing their plan.
    auto list =
        TRY(conn.prepare_cached("SELECT l.partial FROM sqlite_master m, pragma_index_list(m.tbl_name) l "
                                "WHERE m.type = 'index' AND m.name = ?1 AND m.tbl_name = ?2 AND l.name = m.name"));
    // The table is matched as well as the name, so an index of this name on another table yields
    // no row and answers false.
    TRY(list->bind_all(def.name, def.table));
    if (!TRY(list->step())) return false;
    auto partial = TRY(list->get<std::int64_t>(0));
    // Only the presence of a WHERE clause is compared here, not its text.
    if ((partial != 0) != def.partial) return false;
    // Keeping key = 1 leaves out the rowid or primary key columns SQLite appends to an index,
    // which would otherwise count as extra columns.
    auto stmt = TRY(conn.prepare_cached("SELECT name, coll FROM pragma_index_xinfo(?1) WHERE key = 1 ORDER BY seqno"));
    TRY(stmt->bind_all(def.name));
    std::size_t at = 0;
    while (TRY(stmt->step())) {
        // An index with more key columns than the definition stops here, which also keeps the
        // lookup below within bounds.
        if (at == def.columns.size()) return false;
        // SQLite reports a NULL name for a key that is an expression, hence the optional; such a
        // key never equals a named column.
        auto column = TRY(stmt->get<std::optional<std::string>>(0));
        auto collation = TRY(stmt->get<std::string>(1));
        const auto& expected = def.columns[at++];
        // Collation names ignore case in SQLite, so nocase equals NOCASE; column names must match
        // exactly.
        if (column != expected.column || sqlite3_stricmp(collation.c_str(), expected.collation) != 0) return false;
    }
    // A mere prefix is not enough: an index on two columns against a definition of three ends with
    // at = 2 and answers false.
    return at == def.columns.size();
}

bool index_is_ours(Connection& conn, const index_names::IndexDefinition& def) {
    auto matches = index_matches(conn, def);
    return matches && *matches;
}

} // namespace

namespace schema {

bool has_column(Connection& conn, std::string_view table, std::string_view column) {
    auto answer =
        conn.query_value<bool>("SELECT COUNT(*) > 0 FROM pragma_table_info(?1) WHERE name = ?2", table, column);
    return answer && *answer;
}

std::string table_sql_lower(Connection& conn, std::string_view table) {
    auto sql = conn.query_value<std::string>("SELECT sql FROM sqlite_master WHERE type='table' AND name=?1", table);
    if (!sql) return {};
    // Only ASCII letters change, whatever the locale, and spacing stays as written, so callers
    // searching the text must allow for both "unique(" and "unique (".
    for (char& c : *sql)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return *sql;
}

} // namespace schema

// Call it outside a transaction: SQLite ignores changes to foreign_keys inside one, and the
// rebuilds turn it off so that dropping the old table does not cascade into its children. The
// steps share no transaction either, so those done before a failure stay and the next opening
// carries on.
DbResult<void> init_db(Connection& conn) {
    TRY(create_core_tables(conn));
    TRY(create_or_rename_scopes(conn));
    TRY(add_column_if_missing(conn, "scopes", "view",
                              "ALTER TABLE scopes ADD COLUMN view TEXT NOT NULL DEFAULT 'flat'"));
    TRY(add_files_is_hidden(conn));
    // Dropping the old files table takes its triggers along; the write sequence and archive
    // contents steps below make theirs again.
    TRY(migrate_files_unique_per_source(conn));
    TRY(create_first_tabs(conn));
    TRY(add_column_if_missing(conn, "tabs", "navigation_path", "ALTER TABLE tabs ADD COLUMN navigation_path TEXT"));
    TRY(add_column_if_missing(conn, "tabs", "pane_id", "ALTER TABLE tabs ADD COLUMN pane_id TEXT"));
    TRY(conn.execute_batch(schema_sql::PANE_STATE));
    TRY(migrate_tabs_column_view(conn));
    TRY(migrate_tabs_grid_view(conn));
    TRY(migrate_files_is_bundle_column(conn));
    TRY(migrate_files_parent_path_column(conn));
    TRY(migrate_folders_parent_path_column(conn));
    TRY(migrate_sources_ignore_patterns(conn));
    TRY(migrate_sources_last_index_duration(conn));
    TRY(conn.execute_batch(schema_sql::TAGS));
    TRY(conn.execute_batch(schema_sql::BATCH_RENAME_UNDO));
    TRY(add_batch_rename_progress(conn));
    TRY(conn.execute_batch(schema_sql::COLOR_LABELS));
    TRY(color_labels::seed_default_color_labels(conn));
    // Runs on every opening, so a value stored under this key does not outlast the next one.
    TRY(conn.execute_batch("DELETE FROM settings WHERE key = 'shell_thumbnails_enabled'"));
    TRY(migrate_sources_network_support(conn));
    TRY(migrate_generation_columns(conn));
    TRY(migrate_row_write_sequence(conn));
    TRY(migrate_sources_root_volume(conn));
    TRY(conn.execute_batch(schema_sql::WEBDAV));
    return conn.execute_batch(schema_sql::ARCHIVE_CONTENTS);
}

// Batch renames record their progress, so one a crash cut short can be
// finished at the next start.
DbResult<void> add_batch_rename_progress(Connection& conn) {
    return conn.execute_batch(schema_sql::BATCH_RENAME_PROGRESS);
}

// SQLite adds a NOT NULL column only with a non-null default; existing rows then read 0.
DbResult<void> migrate_files_is_bundle_column(Connection& conn) {
    return add_column_if_missing(conn, "files", "is_bundle",
                                 "ALTER TABLE files ADD COLUMN is_bundle INTEGER NOT NULL DEFAULT 0");
}

DbResult<void> migrate_files_parent_path_column(Connection& conn) {
    return add_column_if_missing(conn, "files", "parent_path", "ALTER TABLE files ADD COLUMN parent_path TEXT");
}

DbResult<void> migrate_folders_parent_path_column(Connection& conn) {
    return add_column_if_missing(conn, "folders", "parent_path", "ALTER TABLE folders ADD COLUMN parent_path TEXT");
}

DbResult<void> migrate_sources_ignore_patterns(Connection& conn) {
    return add_column_if_missing(conn, "sources", "ignore_patterns",
                                 "ALTER TABLE sources ADD COLUMN ignore_patterns TEXT");
}

DbResult<void> migrate_sources_last_index_duration(Connection& conn) {
    return add_column_if_missing(conn, "sources", "last_index_duration_ms",
                                 "ALTER TABLE sources ADD COLUMN last_index_duration_ms INTEGER");
}

DbResult<void> migrate_generation_columns(Connection& conn) {
    TRY(add_column_if_missing(conn, "files", "index_generation",
                              "ALTER TABLE files ADD COLUMN index_generation INTEGER NOT NULL DEFAULT 0"));
    return add_column_if_missing(conn, "sources", "current_generation",
                                 "ALTER TABLE sources ADD COLUMN current_generation INTEGER NOT NULL DEFAULT 0");
}

// The columns come before the triggers that read and write them. With the sequence at its first
// value 1, an update of an old remote row stamped 0 passes 0 < 1 and sets 1; the stamping update
// itself no longer passes, as 1 < 1 is false.
DbResult<void> migrate_row_write_sequence(Connection& conn) {
    TRY(add_column_if_missing(conn, "files", "write_seq",
                              "ALTER TABLE files ADD COLUMN write_seq INTEGER NOT NULL DEFAULT 0"));
    TRY(add_column_if_missing(conn, "folders", "write_seq",
                              "ALTER TABLE folders ADD COLUMN write_seq INTEGER NOT NULL DEFAULT 0"));
    return conn.execute_batch(schema_sql::ROW_WRITE_SEQUENCE);
}

DbResult<void> migrate_sources_root_volume(Connection& conn) {
    return add_column_if_missing(conn, "sources", "root_volume", "ALTER TABLE sources ADD COLUMN root_volume TEXT");
}

// An index of the right name but with other key columns or collations also answers false.
bool has_files_source_top_name_index(Connection& conn) {
    return index_is_ours(conn, index_names::FILES_SOURCE_TOP_NAME_DEFINITION);
}
bool has_files_source_shown_name_index(Connection& conn) {
    return index_is_ours(conn, index_names::FILES_SOURCE_SHOWN_NAME_DEFINITION);
}
bool has_files_source_parent_name_index(Connection& conn) {
    return index_is_ours(conn, index_names::FILES_SOURCE_PARENT_NAME_DEFINITION);
}
bool has_folders_source_parent_name_index(Connection& conn) {
    return index_is_ours(conn, index_names::FOLDERS_SOURCE_PARENT_NAME_DEFINITION);
}
bool has_files_source_generation_index(Connection& conn) {
    return index_is_ours(conn, index_names::FILES_SOURCE_GENERATION_DEFINITION);
}

} // namespace quillmoor::persistence
