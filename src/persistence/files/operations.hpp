#pragma once

// The rows file operations read and rewrite: one file's row, its source's
// summary, a renamed or moved file, a renamed or moved folder's subtree and
// a file brought in from outside. Moves inside one source rewrite the rows
// in place, so their ids, and the tags and labels on them, stay.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/db/connection.hpp"
#include "persistence/files/lookups.hpp"

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::persistence::files {

// One source as operations name it.
struct SourceSummary {
    std::int64_t id = 0;
    std::string name;
    std::string type;
};

// The row of a file by id; no row is the store's no-row error.
DbResult<FileInfo> read_file_info(Connection& conn, std::int64_t id);
std::expected<FileInfo, std::string> get_file_info(const store::Database& db, std::int64_t id);
// The rows of many files in one read, 500 ids per statement, in request
// order; an id without a row gives the no-row error's text in its place.
std::expected<std::vector<std::expected<FileInfo, std::string>>, std::string>
get_file_infos(const store::Database& db, std::span<const std::int64_t> ids);

std::expected<SourceSummary, std::string> get_source_summary(const store::Database& db, std::int64_t id);

// The root of a local source; none for other sources and on any failure.
std::optional<std::string> local_source_root(const store::Database& db, std::int64_t source_id);

// A file renamed in its folder: name, extension, path and parent path.
DbResult<void> update_renamed_row(Connection& conn, std::int64_t id, std::string_view new_name,
                                  std::string_view new_path);

// A file moved to `new_path` inside its own source keeps its row; a row
// already at the new path (the file that was replaced) goes.
DbResult<void> move_row_within_source(Connection& conn, std::int64_t id, std::int64_t source_id,
                                      std::string_view new_path);

// A folder renamed or moved from `old_path` to `new_path` inside one source:
// its own folder row, every folder and file row below it (a literal,
// case-exact prefix), paths and parent paths rewritten. Rows already at the
// paths they move to (a merge into an existing folder) are removed first.
// Gives the number of file rows moved.
DbResult<std::int64_t> move_subtree_rows(Connection& conn, std::int64_t source_id, std::string_view old_path,
                                         std::string_view new_path);

// A file brought in from outside: the row at (source, path) is refreshed and
// keeps its id, or a row is inserted and counted. Gives the row's id.
struct ImportedFile {
    std::int64_t source_id = 0;
    std::string name;
    std::optional<std::string> extension;
    std::string path;
    std::int64_t size = 0;
    std::int64_t modified_at = 0;
    bool is_hidden = false;
};
DbResult<std::int64_t> upsert_imported_file(Connection& conn, const ImportedFile& file);

} // namespace quillmoor::persistence::files
