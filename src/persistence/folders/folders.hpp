#pragma once

// The `folders` rows of a source, kept by the operation commands, the network
// shares and the index runs. Paths are catalogue paths with "/" separators and
// compare exactly (see folders_paths.hpp).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "persistence/db/connection.hpp"
#include "persistence/db/error.hpp"

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::persistence::folders {

// Records a folder (created now, parent from its path). True when a row was
// inserted or its parent_path corrected; false when it was already right.
// An existing row keeps its name and created_at.
std::expected<bool, std::string> insert_folder(const store::Database& db, std::int64_t source_id, std::string_view path,
                                               std::string_view name);

// Removes the one folder row at `path`; true when there was one. Rows below stay.
std::expected<bool, std::string> delete_folder(const store::Database& db, std::int64_t source_id,
                                               std::string_view path);

// Removes the folder row at `path` and every folder row below it; answers how
// many. `files` and the file count are not touched.
std::expected<std::int64_t, std::string> delete_folders_under_path(const store::Database& db, std::int64_t source_id,
                                                                   std::string_view path);

// True when some `files` row of the source lies strictly below the folder
// (a row at the folder's own path does not count). Reads on a pooled connection.
DbResult<bool> folder_has_files(const store::Database& db, std::int64_t source_id, std::string_view folder_path);

// The same writes and read on a connection the caller holds, for a write
// that is one step of a larger transaction.

// The upsert of insert_folder; the rows it changed (0 when already right).
DbResult<std::int64_t> upsert_folder_row(Connection& conn, std::int64_t source_id, std::string_view path,
                                         std::string_view name);
// The deletion of delete_folders_under_path; the rows removed.
DbResult<std::int64_t> delete_folder_tree(Connection& conn, std::int64_t source_id, std::string_view path);
// The test of folder_has_files.
DbResult<bool> has_files_below(Connection& conn, std::int64_t source_id, std::string_view folder_path);

} // namespace quillmoor::persistence::folders
