#pragma once

// The one mapping from a `files` row to the shared file record, used by every
// query that returns files (listings, lookups, search, the MCP tools).

#include <cstdint>
#include <optional>
#include <string_view>

#include "models/indexed_file.hpp"
#include "persistence/db/statement.hpp"

namespace quillmoor::persistence::files {

// The select list whose rows indexed_file_from_row maps (`files` aliased f).
inline constexpr const char* INDEXED_FILE_COLUMNS =
    "f.id, f.source_id, f.name, f.extension, f.path, f.size, f.modified_at, f.archive_id, f.archive_path, "
    "f.remote_id, f.mime_type, f.is_bundle";

// Maps the current row of a statement selecting INDEXED_FILE_COLUMNS, starting
// at `first_column`. A NULL in a required column fails the row; is_bundle
// reads anything that is not a non-zero integer as false.
DbResult<models::indexed_file::IndexedFile> indexed_file_from_row(const Statement& row, int first_column = 0);

// The same row as it stands in the statement, checked as indexed_file_from_row
// checks it, for writers that copy the columns straight out: its texts are
// valid until the statement steps again.
struct IndexedFileView {
    std::int64_t id = 0;
    std::int64_t source_id = 0;
    std::string_view name;
    std::optional<std::string_view> extension;
    std::string_view path;
    std::uint64_t size = 0;
    std::int64_t modified_at = 0;
    std::optional<std::int64_t> archive_id;
    std::optional<std::string_view> archive_path;
    std::optional<std::string_view> remote_id;
    std::optional<std::string_view> mime_type;
    bool is_bundle = false;
};

DbResult<IndexedFileView> indexed_file_view_from_row(const Statement& row, int first_column = 0);

} // namespace quillmoor::persistence::files
