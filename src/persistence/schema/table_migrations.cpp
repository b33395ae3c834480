// The migrations that replace a whole table, for changes SQLite cannot make
// in place (constraints). Each keeps columns that later steps add when the
// old table already has them, so no value is dropped on the way.
#include <algorithm>
#include <array>

#include "persistence/schema/schema.hpp"
#include "persistence/schema/table_rebuild.hpp"
#include "persistence/schema/table_shapes.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence {

namespace {

using shapes::Creation;

// Keeps every column of the shape except the `later` ones the old table lacks.
auto keep_present_later_columns(std::vector<std::string> old_columns, std::vector<std::string_view> later) {
    return [old = std::move(old_columns), later = std::move(later)](std::string_view column) {
        bool is_later = std::find(later.begin(), later.end(), column) != later.end();
        return !is_later || std::find(old.begin(), old.end(), column) != old.end();
    };
}

DbResult<void> rebuild_tabs(Connection& conn, shapes::TabViewModes modes) {
    return rebuild_table(conn, {"tabs",
                                shapes::create_table_sql(shapes::tabs_shape(modes), "tabs_new", Creation::Plain),
                                {"CREATE INDEX idx_tabs_position ON tabs(position)"}});
}

bool files_path_unique_across_sources(Connection& conn) {
    std::string sql = schema::table_sql_lower(conn, "files");
    return sql.contains("unique") && !sql.contains("unique(source_id, path)") &&
           !sql.contains("unique (source_id, path)");
}

} // namespace

DbResult<void> migrate_files_unique_per_source(Connection& conn) {
    if (!files_path_unique_across_sources(conn)) return {};
    auto keep =
        keep_present_later_columns(TRY(table_columns(conn, "files")), {"parent_path", "index_generation", "write_seq"});
    return rebuild_table(conn, {"files",
                                shapes::create_table_sql(shapes::files_shape(), "files_new", Creation::Plain, keep),
                                {"CREATE INDEX idx_files_source_modified ON files(source_id, modified_at DESC)",
                                 "CREATE INDEX idx_files_remote_id ON files(remote_id)",
                                 "CREATE INDEX idx_files_archive_id ON files(archive_id)",
                                 "CREATE INDEX idx_files_extension ON files(extension)",
                                 "CREATE INDEX idx_files_is_hidden ON files(is_hidden)"}});
}

DbResult<void> migrate_tabs_column_view(Connection& conn) {
    if (schema::has_column(conn, "tabs", "column_path")) return {};
    return rebuild_tabs(conn, shapes::TabViewModes::WithoutGrid);
}

DbResult<void> migrate_tabs_grid_view(Connection& conn) {
    if (schema::table_sql_lower(conn, "tabs").contains("'grid'")) return {};
    return rebuild_tabs(conn, shapes::TabViewModes::WithGrid);
}

// Admits 'network' sources and adds connector_config and credential_key,
// keeping ids and the AUTOINCREMENT mark.
DbResult<void> migrate_sources_network_support(Connection& conn) {
    if (schema::table_sql_lower(conn, "sources").contains("'network'")) return {};
    auto keep = keep_present_later_columns(TRY(table_columns(conn, "sources")), {"current_generation", "root_volume"});
    return rebuild_table(conn, {"sources",
                                shapes::create_table_sql(shapes::sources_shape(), "sources_new", Creation::Plain, keep),
                                {"CREATE INDEX IF NOT EXISTS idx_sources_type ON sources(type)"}});
}

} // namespace quillmoor::persistence
