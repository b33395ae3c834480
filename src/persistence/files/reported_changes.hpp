#pragma once

// Applying the changes a folder watch reported for a local source, without
// a new index run: file rows inserted, updated or removed, folder rows added
// or removed, and sources.file_count moved by the same amount in the same
// transaction. The disk is read before any of this (the writer is held only
// to write); these functions take what was found there.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "models/file_entry.hpp"
#include "persistence/db/error.hpp"

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::persistence::files {

// What a change asks of the catalogue, as found on disk.
enum class ReportedAction {
    WriteFile,    // a regular file: insert or update its row
    RecordFolder, // a folder appeared: upsert its folders row
    Delete,       // the path is gone: remove the rows at it and below it
    Failed,       // the file could not be examined: counted as an error
    Skip,         // nothing to write: a folder reported as modified, an unknown change type
};

struct ReportedChange {
    ReportedAction action = ReportedAction::Skip;
    std::string path;
    models::file_entry::FileEntry file; // WriteFile: the row's values, as an index run writes them
    bool is_archive = false;            // WriteFile: its member rows go when its size or time changed
    std::string folder_name;            // RecordFolder
    bool parent_is_directory = false;   // Delete: the parent still exists as a folder
    std::string error;                  // Failed: the operating system's text
};

// What a batch did.
struct ReportedChangeCounts {
    std::uint32_t created = 0;  // file rows inserted, plus every folder recorded
    std::uint32_t modified = 0; // file rows updated
    std::uint32_t deleted = 0;  // file rows removed by path (archive members not counted), plus folder rows removed
    std::uint32_t errors = 0;   // changes that could not be examined or written
};

// The batch: every change in order in one transaction, one count update at
// the end. A change that fails is counted and the others still apply; only
// a failure to begin, to move the count or to commit fails the whole batch,
// and then nothing of it is written. `root` is the source's folder (spelt
// without a trailing "/"): the catalogue keeps no folder row for it.
DbResult<ReportedChangeCounts> apply_reported_changes(const store::Database& db, std::int64_t source_id,
                                                      std::string_view root, std::span<const ReportedChange> changes);

// One file's row and the count, in one transaction; a failed write fails it.
DbResult<void> write_reported_file(const store::Database& db, std::int64_t source_id, const ReportedChange& change);

// The file rows at `path` and below it and the count, in one transaction;
// then the folder rows there, whose failure is dropped.
DbResult<void> delete_reported_path(const store::Database& db, std::int64_t source_id, std::string_view path);

} // namespace quillmoor::persistence::files
