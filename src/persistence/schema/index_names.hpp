#pragma once

// Indexes too slow to build while the catalogue opens on millions of rows;
// the deferred migrations build them after start-up, and listings choose
// their query plan by whether they exist yet.
//
// Paths compare exactly (file names are case-sensitive), so parent_path
// keeps the column's BINARY collation; only names sort case-blind.

#include <array>
#include <span>

namespace quillmoor::persistence::index_names {

inline constexpr const char* FILES_SOURCE_TOP_NAME = "idx_files_source_top_name";
inline constexpr const char* FILES_SOURCE_SHOWN_NAME = "idx_files_source_shown_name";
inline constexpr const char* FILES_SOURCE_PARENT_NAME = "idx_files_source_parent_name";
inline constexpr const char* FOLDERS_SOURCE_PARENT_NAME = "idx_folders_source_parent_name";
inline constexpr const char* FILES_SOURCE_GENERATION = "idx_files_source_generation";

inline constexpr const char* CREATE_FILES_SOURCE_TOP_NAME =
    "CREATE INDEX IF NOT EXISTS idx_files_source_top_name ON files(source_id, name COLLATE NOCASE) "
    "WHERE archive_id IS NULL";
// A source's shown files (not hidden, not in archives) in name order: a
// list without hidden files walks it and never meets one. Only statements
// that say "is_hidden = 0" can use it, so no other plan changes for it.
inline constexpr const char* CREATE_FILES_SOURCE_SHOWN_NAME =
    "CREATE INDEX IF NOT EXISTS idx_files_source_shown_name ON files(source_id, name COLLATE NOCASE) "
    "WHERE archive_id IS NULL AND is_hidden = 0";
inline constexpr const char* CREATE_FILES_SOURCE_PARENT_NAME =
    "CREATE INDEX IF NOT EXISTS idx_files_source_parent_name ON files(source_id, parent_path, name COLLATE NOCASE) "
    "WHERE archive_id IS NULL";
inline constexpr const char* CREATE_FOLDERS_SOURCE_PARENT_NAME =
    "CREATE INDEX IF NOT EXISTS idx_folders_source_parent_name ON folders(source_id, parent_path, name COLLATE NOCASE)";
inline constexpr const char* CREATE_FILES_SOURCE_GENERATION =
    "CREATE INDEX IF NOT EXISTS idx_files_source_generation ON files(source_id, index_generation)";

// One key column of an index as the schema describes it.
struct IndexColumn {
    const char* column;
    const char* collation;
};

// What one of these indexes must be to count as built: an index of that
// name with other columns or collations (an older version's) is not ours,
// and plans that rely on ours would scan instead.
struct IndexDefinition {
    const char* name;
    const char* table;
    std::span<const IndexColumn> columns;
    bool partial; // WHERE archive_id IS NULL (and, for the shown names, is_hidden = 0)
};

inline constexpr std::array<IndexColumn, 2> SOURCE_TOP_NAME_COLUMNS{{{"source_id", "BINARY"}, {"name", "NOCASE"}}};
inline constexpr std::array<IndexColumn, 3> SOURCE_PARENT_NAME_COLUMNS{
    {{"source_id", "BINARY"}, {"parent_path", "BINARY"}, {"name", "NOCASE"}}};
inline constexpr std::array<IndexColumn, 2> SOURCE_GENERATION_COLUMNS{
    {{"source_id", "BINARY"}, {"index_generation", "BINARY"}}};

inline constexpr IndexDefinition FILES_SOURCE_TOP_NAME_DEFINITION{FILES_SOURCE_TOP_NAME, "files",
                                                                  SOURCE_TOP_NAME_COLUMNS, true};
inline constexpr IndexDefinition FILES_SOURCE_SHOWN_NAME_DEFINITION{FILES_SOURCE_SHOWN_NAME, "files",
                                                                    SOURCE_TOP_NAME_COLUMNS, true};
inline constexpr IndexDefinition FILES_SOURCE_PARENT_NAME_DEFINITION{FILES_SOURCE_PARENT_NAME, "files",
                                                                     SOURCE_PARENT_NAME_COLUMNS, true};
inline constexpr IndexDefinition FOLDERS_SOURCE_PARENT_NAME_DEFINITION{FOLDERS_SOURCE_PARENT_NAME, "folders",
                                                                       SOURCE_PARENT_NAME_COLUMNS, false};
inline constexpr IndexDefinition FILES_SOURCE_GENERATION_DEFINITION{FILES_SOURCE_GENERATION, "files",
                                                                    SOURCE_GENERATION_COLUMNS, false};

} // namespace quillmoor::persistence::index_names
