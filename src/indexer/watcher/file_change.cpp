/*
 * Gives change types their wire names and writes changes and batches as JSON objects, with the
 * keys inserted in the order they are to appear.
 */
#include "indexer/watcher/file_change.hpp"

namespace quillmoor::indexer::watcher {

std::string_view to_str(ChangeType type) {
    switch (type) {
    case ChangeType::Modified: return "modified";
    case ChangeType::DirCreated: return "dir_created";
    case ChangeType::Deleted: return "deleted";
    }
    // Reached only by a value outside the enumerators.
    return "modified";
}

void to_json(support::json::OrderedJson& j, const FileChange& change) {
    j = support::json::OrderedJson::object();
    j["folderId"] = change.folder_id;
    j["changeType"] = to_str(change.change_type);
    j["path"] = change.path;
}

void to_json(support::json::OrderedJson& j, const FileChangeBatch& batch) {
    j = support::json::OrderedJson::object();
    j["folderId"] = batch.folder_id;
    // Converts each element through the FileChange overload above.
    j["changes"] = batch.changes;
}

} // namespace quillmoor::indexer::watcher
