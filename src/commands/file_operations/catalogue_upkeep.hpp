#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::commands::file_operations {

// Catalogues one file copied in from outside into a local source and gives
// its row's id; a row already at its path keeps its id. Errors: "Failed to
// get metadata: {}", "Invalid file name", "Failed to insert file: {}". A
// folder is ignored (no id).
std::expected<std::optional<std::int64_t>, std::string>
insert_file_to_db(const persistence::store::Database& db, std::int64_t source_id, const std::string& path);

// Catalogues every file of a folder tree copied in from outside; links are
// not followed, failures are dropped, no folder rows are written.
void insert_directory_files_to_db(const persistence::store::Database& db, std::int64_t source_id,
                                  const std::string& folder);

// Catalogues one copied file in whichever local source holds it; gives the
// id of a row it created. Reports only through the log.
std::optional<std::int64_t> insert_copied_file_to_db(const persistence::store::Database& db, const std::string& path);

// Catalogues a folder copied or moved into a local source: its own folder
// row, then every folder and file below it (links not followed).
void insert_copied_folder_to_db(const persistence::store::Database& db, const std::string& folder);
void insert_folder_contents_to_db(const persistence::store::Database& db, std::int64_t source_id,
                                  const std::string& folder);

// Removes the folder and file rows of a folder that left its place.
void remove_folder_rows(const persistence::store::Database& db, const std::string& folder);

// A file that moved on disk: inside its own source its row follows it (id,
// tags and label kept); into another source, or out of every source, the
// old row goes and the new place is catalogued. Gives the ids of the rows
// at the new places, in the order of `moves`.
struct MovedFile {
    std::int64_t id = 0;
    std::int64_t source_id = 0;
    std::string old_path;
    std::string new_path;
};
std::expected<std::vector<std::int64_t>, std::string> record_moved_files(const persistence::store::Database& db,
                                                                         const std::vector<MovedFile>& moves);

// After files left their folders: each folder still on disk without a
// catalogued file keeps its folder row (one check per folder).
void track_left_folders(const persistence::store::Database& db, const std::vector<MovedFile>& moves);

// The same for a folder moved on disk from `old_path` to `new_path`.
void record_moved_folder(const persistence::store::Database& db, const std::string& old_path,
                         const std::string& new_path);

} // namespace quillmoor::commands::file_operations
