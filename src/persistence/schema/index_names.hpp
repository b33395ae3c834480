#pragma once

// Indexes too slow to build while the catalogue opens on millions of rows;
// the deferred migrations build them after start-up, and listings choose
// their query plan by whether they exist yet.
//
// Paths compare exactly (file names are case-sensitive), so parent_path
// keeps the column's BINARY collation; only names sort case-blind.

namespace quillmoor::persistence::index_names {

inline constexpr const char* FILES_SOURCE_TOP_NAME = "idx_files_source_top_name";
inline constexpr const char* FILES_SOURCE_PARENT_NAME = "idx_files_source_parent_name";
inline constexpr const char* FOLDERS_SOURCE_PARENT_NAME = "idx_folders_source_parent_name";
inline constexpr const char* FILES_SOURCE_GENERATION = "idx_files_source_generation";

inline constexpr const char* CREATE_FILES_SOURCE_TOP_NAME =
    "CREATE INDEX IF NOT EXISTS idx_files_source_top_name ON files(source_id, name COLLATE NOCASE) "
    "WHERE archive_id IS NULL";
inline constexpr const char* CREATE_FILES_SOURCE_PARENT_NAME =
    "CREATE INDEX IF NOT EXISTS idx_files_source_parent_name ON files(source_id, parent_path, name COLLATE NOCASE) "
    "WHERE archive_id IS NULL";
inline constexpr const char* CREATE_FOLDERS_SOURCE_PARENT_NAME =
    "CREATE INDEX IF NOT EXISTS idx_folders_source_parent_name ON folders(source_id, parent_path, name COLLATE NOCASE)";
inline constexpr const char* CREATE_FILES_SOURCE_GENERATION =
    "CREATE INDEX IF NOT EXISTS idx_files_source_generation ON files(source_id, index_generation)";

} // namespace quillmoor::persistence::index_names
