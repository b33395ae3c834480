#pragma once

#include "persistence/db/connection.hpp"

namespace quillmoor::persistence {

// Gives the catalogue its schema: the writer's PRAGMAs, every missing table
// and quick index, and the in-place migrations of older catalogues. Each step
// tests whether it is needed, so it runs on every opening and changes nothing
// on a current catalogue. Runs on the writer before any other connection
// exists; the first failing statement ends it with its error.
DbResult<void> init_db(Connection& conn);

// The in-place migrations, in the order init_db runs them.
DbResult<void> migrate_tabs_column_view(Connection& conn);
DbResult<void> migrate_tabs_grid_view(Connection& conn);
DbResult<void> migrate_files_is_bundle_column(Connection& conn);
DbResult<void> migrate_files_parent_path_column(Connection& conn);
DbResult<void> migrate_folders_parent_path_column(Connection& conn);
DbResult<void> migrate_sources_ignore_patterns(Connection& conn);
DbResult<void> migrate_sources_last_index_duration(Connection& conn);
DbResult<void> migrate_sources_network_support(Connection& conn);
DbResult<void> migrate_generation_columns(Connection& conn);
// Stamps for rows updated in place while a sync reads its listing.
DbResult<void> migrate_row_write_sequence(Connection& conn);
DbResult<void> add_batch_rename_progress(Connection& conn);
// The volume a local source's root was on at its last whole index.
DbResult<void> migrate_sources_root_volume(Connection& conn);
// Rebuilds `files` with UNIQUE(source_id, path) when an older form made the
// path unique across all sources.
DbResult<void> migrate_files_unique_per_source(Connection& conn);

// Whether the deferred indexes exist yet (any error counts as absent).
bool has_files_source_top_name_index(Connection& conn);
bool has_files_source_shown_name_index(Connection& conn);
bool has_files_source_parent_name_index(Connection& conn);
bool has_folders_source_parent_name_index(Connection& conn);
bool has_files_source_generation_index(Connection& conn);

namespace schema {
// True when `table` has `column`; a failed query counts as false.
bool has_column(Connection& conn, std::string_view table, std::string_view column);
// The lower-cased CREATE text of `table`; empty when unreadable or missing.
std::string table_sql_lower(Connection& conn, std::string_view table);
} // namespace schema

} // namespace quillmoor::persistence
