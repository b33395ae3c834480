#pragma once

// The one mapping from a `files` row to the shared file record, used by every
// query that returns files (listings, lookups, search, the MCP tools).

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

} // namespace quillmoor::persistence::files
