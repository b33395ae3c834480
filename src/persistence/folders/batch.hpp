#pragma once

// The folder-row reads and batch writes behind folder reconciliation: the
// local index runs and the cloud and network synchronisations diff a walked
// or listed set of folders against these.

#include <cstdint>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "persistence/db/error.hpp"
#include "persistence/folders/row_mark.hpp"

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::persistence::folders {

// Inserts folder ?2 (name ?3, created ?4, parent ?5) of source ?1, or corrects
// an existing row's parent_path; its name and created_at stay.
inline constexpr const char* UPSERT_FOLDER_SQL =
    "INSERT INTO folders (source_id, path, name, created_at, parent_path)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5)\n"
    "ON CONFLICT(source_id, path) DO UPDATE SET\n"
    "parent_path = excluded.parent_path\n"
    "WHERE folders.parent_path IS NOT excluded.parent_path";

// The stored folders of one source.
struct FolderSnapshot {
    std::unordered_set<std::string> paths;
    // Paths whose stored parent_path is NULL or wrong; only filled once the
    // deferred index idx_folders_source_parent_name exists.
    std::unordered_set<std::string> needs_parent_repair;
    // Paths of rows inserted or updated after the snapshot's mark.
    std::unordered_set<std::string> written_after;
};

// One folder to insert or re-parent.
struct FolderRow {
    std::string name;
    std::string path;
    bool operator==(const FolderRow&) const = default;
};

// Reads the source's folder paths on a pooled connection.
DbResult<FolderSnapshot> load_folder_snapshot(const store::Database& db, std::int64_t source_id,
                                              const RowMark& written_before = {});

// Deletes exactly these folder rows (not the folders below them), in one transaction.
DbResult<void> remove_folder_paths(const store::Database& db, std::int64_t source_id,
                                   std::span<const std::string> paths);

// Inserts these folders with `created_at`, or corrects the parent_path of the
// ones that exist (their name and created_at stay), in one transaction.
DbResult<void> upsert_folder_rows(const store::Database& db, std::int64_t source_id, std::span<const FolderRow> rows,
                                  std::int64_t created_at);

} // namespace quillmoor::persistence::folders
