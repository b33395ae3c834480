#pragma once

// Catalogue rows that follow a single-file operation done outside the
// indexers: a file copied or moved into a local source, a file uploaded into
// a remote source, rows deleted by id, and the folder row of a parent left
// without catalogued files. Every write keeps sources.file_count exact in
// its own transaction.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/db/connection.hpp"

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::persistence::files {

// Catalogues a file now at `path` inside a local source; the id of the row
// created. A row already at that path keeps its id (and with it its tags and
// label) and gets the file's current size and time; the answer is then none.
// None also when no local source owns the path, the file cannot be read, its
// path is not valid UTF-8, or the write fails (each logged).
std::optional<std::int64_t> insert_copied_file(const store::Database& db, const std::filesystem::path& path);

// Catalogues files just placed on a local disk, like insert_copied_file, but
// for many at once: one source lookup per folder, 1000 rows per transaction.
// Gives, per path, the id of a row it created (none for a row that was
// there, which keeps its id, and for a path outside every source).
std::vector<std::optional<std::int64_t>> insert_copied_files(const store::Database& db,
                                                             const std::vector<std::string>& paths);

// The row of a file uploaded or copied into a remote source: updates the row
// at (source, path) or inserts one; the row's id, or none when the write fails.
std::optional<std::int64_t> insert_cloud_file(const store::Database& db, std::int64_t source_id,
                                              std::string_view remote_item_id, std::string_view name,
                                              std::string_view path, std::int64_t size,
                                              std::optional<std::int64_t> modified_at,
                                              std::optional<std::string_view> mime_type);

// Deletes the rows with these ids (archive members with them) and lowers each
// source's file_count by what went. Errors read "Failed to delete files from database: {}".
std::expected<void, std::string> delete_files_by_ids(const store::Database& db, std::span<const std::int64_t> ids);

// The same inside a caller's transaction: rows removed, counts lowered.
DbResult<void> delete_file_rows(Connection& conn, std::span<const std::int64_t> ids);

// After a file at `path` was deleted or moved away: when its parent folder
// still exists on disk but no file row of the source lies below it, records
// the folder so that it stays visible. Every failure is dropped.
void ensure_parent_folder_tracked(const store::Database& db, std::int64_t source_id, const std::filesystem::path& path);

} // namespace quillmoor::persistence::files
