#pragma once

// The records of the event "file-changes": what a folder watch saw change
// in one delivery, for the interface to hand back to "batch_sync_file_changes".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"

namespace quillmoor::indexer::watcher {

// The event a watch sends per delivery.
inline constexpr const char* FILE_CHANGES = "file-changes";
// A source's folders left unwatched by the system's watch limit, and 0 once all are watched.
inline constexpr const char* SOURCE_WATCH_LIMIT = "source-watch-limit";

// What a path is when the change is looked at: a file (new or changed),
// a folder, or nothing any more.
enum class ChangeType { Modified, DirCreated, Deleted };

// "modified", "dir_created" or "deleted".
std::string_view to_str(ChangeType type);

struct FileChange {
    std::uint64_t folder_id = 0; // the source id
    ChangeType change_type = ChangeType::Modified;
    std::string path;

    bool operator==(const FileChange&) const = default;
};

struct FileChangeBatch {
    std::uint64_t folder_id = 0;
    std::vector<FileChange> changes;
};

// {"folderId", "changeType", "path"}, in that order.
void to_json(support::json::OrderedJson& j, const FileChange& change);
// {"folderId", "changes"}, in that order.
void to_json(support::json::OrderedJson& j, const FileChangeBatch& batch);

} // namespace quillmoor::indexer::watcher
