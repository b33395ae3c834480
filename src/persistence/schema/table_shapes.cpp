/*
 * Keeps the column lists and constraints of three tables as compile-time data and turns such data
 * into CREATE TABLE text. A shape only views the arrays here, and the accessors at the end hand
 * out shared shapes that last for the whole run. The same shape can be rendered under another
 * table name or with some columns left out, so a definition is written once for each form.
 */
#include "persistence/schema/table_shapes.hpp"

#include <array>

#include <fmt/format.h>

namespace quillmoor::persistence::shapes {

namespace {

// archive_id points back into the same table, so with foreign keys on, deleting a row also deletes
// the rows that name it as their archive. The definition uses {self} so that the reference follows
// the name the table is created under.
constexpr std::array FILES_COLUMNS{
    Column{"id", "INTEGER PRIMARY KEY AUTOINCREMENT"},
    Column{"source_id", "INTEGER NOT NULL"},
    Column{"name", "TEXT NOT NULL"},
    Column{"extension", "TEXT"},
    Column{"path", "TEXT NOT NULL"},
    Column{"size", "INTEGER NOT NULL"},
    Column{"modified_at", "INTEGER NOT NULL"},
    Column{"archive_id", "INTEGER REFERENCES {self}(id) ON DELETE CASCADE"},
    Column{"archive_path", "TEXT"},
    Column{"remote_id", "TEXT"},
    Column{"mime_type", "TEXT"},
    Column{"is_hidden", "INTEGER NOT NULL DEFAULT 0"},
    Column{"is_bundle", "INTEGER NOT NULL DEFAULT 0"},
    Column{"parent_path", "TEXT"},
    Column{"index_generation", "INTEGER NOT NULL DEFAULT 0"},
    Column{"write_seq", "INTEGER NOT NULL DEFAULT 0"},
};
// Uniqueness is per source: two sources may hold the same path, one source may not hold it twice.
constexpr std::array<std::string_view, 2> FILES_CONSTRAINTS{
    "FOREIGN KEY (source_id) REFERENCES sources(id) ON DELETE CASCADE",
    "UNIQUE(source_id, path)",
};

// SQLite counts NULLs as distinct, so any number of rows may leave account_id NULL despite its
// UNIQUE.
constexpr std::array SOURCES_COLUMNS{
    Column{"id", "INTEGER PRIMARY KEY AUTOINCREMENT"},
    Column{"type", "TEXT NOT NULL CHECK(type IN ('local', 'cloud', 'network'))"},
    Column{"name", "TEXT NOT NULL"},
    Column{"path", "TEXT"},
    Column{"provider", "TEXT"},
    Column{"account_id", "TEXT UNIQUE"},
    Column{"email", "TEXT"},
    Column{"delta_token", "TEXT"},
    Column{"sync_status", "TEXT DEFAULT 'idle'"},
    Column{"file_count", "INTEGER NOT NULL DEFAULT 0"},
    Column{"last_synced_at", "INTEGER"},
    Column{"created_at", "INTEGER NOT NULL"},
    Column{"ignore_patterns", "TEXT"},
    Column{"last_index_duration_ms", "INTEGER"},
    Column{"connector_config", "TEXT"},
    Column{"credential_key", "TEXT"},
    Column{"current_generation", "INTEGER NOT NULL DEFAULT 0"},
    Column{"root_volume", "TEXT"},
};

// The tabs columns differ between forms only in the view modes admitted.
constexpr std::array<Column, 15> tabs_columns(std::string_view view_mode) {
    // Column keeps views, so the text passed as view_mode must outlive the array; the string
    // literals passed below do.
    return {Column{"id", "TEXT PRIMARY KEY"},
            Column{"position", "INTEGER NOT NULL"},
            Column{"location_type", "TEXT NOT NULL CHECK (location_type IN ('source', 'scope'))"},
            Column{"location_id", "INTEGER NOT NULL"},
            Column{"folder_path", "TEXT"},
            Column{"view_mode", view_mode},
            Column{"sort_column", "TEXT NOT NULL"},
            Column{"sort_direction", "TEXT NOT NULL CHECK (sort_direction IN ('asc', 'desc'))"},
            Column{"filter_criteria", "TEXT"},
            Column{"navigation_path", "TEXT"},
            Column{"is_active", "INTEGER NOT NULL DEFAULT 0"},
            Column{"pane_id", "TEXT"},
            Column{"column_path", "TEXT"},
            Column{"column_selections", "TEXT"},
            Column{"column_focus_index", "INTEGER"}};
}

constexpr auto TABS_COLUMNS_WITHOUT_GRID =
    tabs_columns("TEXT NOT NULL CHECK (view_mode IN ('flat', 'folder', 'column'))");
constexpr auto TABS_COLUMNS_WITH_GRID =
    tabs_columns("TEXT NOT NULL CHECK (view_mode IN ('flat', 'folder', 'column', 'grid'))");

// Replaces the first {self} only, so a definition may hold one at most. With the name files_new,
// "REFERENCES {self}(id)" becomes "REFERENCES files_new(id)".
std::string replace_self(std::string_view definition, std::string_view name) {
    std::string text(definition);
    if (auto at = text.find("{self}"); at != std::string::npos) text.replace(at, 6, name);
    return text;
}

} // namespace

std::string create_table_sql(const TableShape& shape, std::string_view name, Creation creation,
                             const std::function<bool(std::string_view)>& keep) {
    std::string body;
    for (const Column& column : shape.columns) {
        // An empty std::function counts as false, so without a filter no column is skipped.
        if (keep && !keep(column.name)) continue;
        body +=
            fmt::format("{}\n    {} {}", body.empty() ? "" : ",", column.name, replace_self(column.definition, name));
    }
    // Constraints are not filtered and begin with a comma, so `keep` must accept at least one
    // column, and every column that a constraint names.
    for (std::string_view constraint : shape.constraints) body += fmt::format(",\n    {}", constraint);
    // With IF NOT EXISTS a table already there is left as it is, even in another shape; the plain
    // form fails instead.
    return fmt::format("CREATE TABLE {}{} ({}\n)", creation == Creation::IfNotExists ? "IF NOT EXISTS " : "", name,
                       body);
}

const TableShape& files_shape() {
    static const TableShape shape{FILES_COLUMNS, FILES_CONSTRAINTS};
    return shape;
}

const TableShape& sources_shape() {
    static const TableShape shape{SOURCES_COLUMNS, {}};
    return shape;
}

const TableShape& tabs_shape(TabViewModes modes) {
    // Both forms are built on the first call, whichever is asked for, and the references stay
    // valid afterwards.
    static const TableShape without_grid{TABS_COLUMNS_WITHOUT_GRID, {}};
    static const TableShape with_grid{TABS_COLUMNS_WITH_GRID, {}};
    return modes == TabViewModes::WithGrid ? with_grid : without_grid;
}

} // namespace quillmoor::persistence::shapes
