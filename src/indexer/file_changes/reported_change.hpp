#pragma once

// What a reported change asks of the catalogue, found out from the disk
// before the writer connection is taken: a change command holds the writer
// only to write, so a hung mount never blocks every other write.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "indexer/walker/entries.hpp"

namespace quillmoor::indexer::file_changes {

// One change as the interface hands it back ("path", "changeType").
struct ChangeInput {
    std::string path;
    std::string change_type;
};

// What to do with one change.
enum class ChangeAction {
    WriteFile,    // insert or update the file's row
    RecordFolder, // upsert a folders row
    Delete,       // remove the rows at the path and below it
    Failed,       // the file could not be examined; counted as an error
    Skip,         // nothing to write (a folder reported as modified, an unknown change type)
};

struct ExaminedChange {
    ChangeAction action = ChangeAction::Skip;
    std::string path;
    walker::FileEntry file;          // WriteFile: the row's values, as an index run writes them
    bool is_archive = false;         // WriteFile: its member rows go when size or time changed
    std::string folder_name;         // RecordFolder
    bool parent_is_directory = false; // Delete: the parent still exists as a folder
    std::string error;               // Failed: the operating system's text
};

// Examines one change: "created" and "modified" stat the file (links
// followed), "deleted" stats its parent, "dir_created" reads nothing.
ExaminedChange examine_change(const ChangeInput& change);

// examine_change for each, in order.
std::vector<ExaminedChange> examine_changes(const std::vector<ChangeInput>& changes);

} // namespace quillmoor::indexer::file_changes
