#pragma once

// Lookups of single file rows: by id, by path across sources, and whether a
// (source, path) pair is catalogued.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "models/indexed_file.hpp"
#include "persistence/db/connection.hpp"
#include "support/json.hpp"

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::persistence::files {

// A catalogued path and the row that holds it.
struct FileIdInfo {
    std::int64_t id = 0;
    std::int64_t source_id = 0;
    std::string path;
    bool operator==(const FileIdInfo&) const = default;
};

// {"id", "source_id", "path"}: "source_id" stays snake_case on the wire.
void to_json(support::json::OrderedJson& j, const FileIdInfo& info);

// The part of a file row that file operations carry around.
struct FileInfo {
    std::int64_t id = 0;
    std::int64_t source_id = 0;
    std::string path;
    std::string name;
    std::optional<std::int64_t> archive_id;
    std::optional<std::string> remote_id;
    std::optional<std::int64_t> size;
    std::optional<std::int64_t> modified_at;
};

// The row with this id as the shared file record, on the caller's connection.
DbResult<std::optional<models::indexed_file::IndexedFile>> get_file_by_id(Connection& conn, std::int64_t id);

// The stored path of the archive row `archive_id` (a row that is itself no
// archive member); the NoRows error when there is none.
DbResult<std::string> archive_stored_path(Connection& conn, std::int64_t archive_id);

// The statement of get_file_ids_by_paths for `paths` bound paths.
std::string file_ids_by_paths_sql(std::size_t paths);

// The rows, of any source, whose path equals one of `paths`, in one statement.
// Paths without a row are absent; errors read "Failed to look up file IDs: {}".
std::expected<std::vector<FileIdInfo>, std::string> get_file_ids_by_paths(const store::Database& db,
                                                                          std::span<const std::string> paths);

// Whether the source has a row (archive members included) at exactly `path`.
// A failed read is logged and answers false.
bool file_exists_in_index(const store::Database& db, std::int64_t source_id, std::string_view path);

} // namespace quillmoor::persistence::files
