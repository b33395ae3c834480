#pragma once

// The two commands that bring the catalogue in step with changes a folder
// watch reported, without a new index run: "batch_sync_file_changes" (the
// interface's answer to each "file-changes" event) and "sync_file_change".
// Every path must lie inside the named local source; the disk is read before
// the writer is taken, and "source-counts-changed" follows each write.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "indexer/file_changes/examine.hpp"
#include "persistence/files/reported_changes.hpp"
#include "support/json.hpp"

namespace quillmoor {
class CommandRegistry;
}
namespace quillmoor::events {
class EventEmitter;
}
namespace quillmoor::persistence::store {
class Database;
}
namespace quillmoor::operations::lock {
class ClaimedPaths;
}

namespace quillmoor::commands::file {

// One change entry: "path" and "changeType", both required; other members are ignored.
struct FileChangeInput {
    std::string path;
    std::string change_type;

    static support::json::DecodeResult<FileChangeInput> decode(const support::json::Json& value);
};

// The batch's answer {"created", "modified", "deleted", "errors"}: what the
// catalogue's batch write counted.
struct BatchSyncResult {
    persistence::files::ReportedChangeCounts counts;
};
void to_json(support::json::OrderedJson& j, const BatchSyncResult& result);

// Applies the changes in one transaction and sends the source's count.
// Changes of paths a running operation has claimed are passed over
// uncounted: that operation writes their rows.
std::expected<BatchSyncResult, std::string> batch_sync_file_changes(const persistence::store::Database& db,
                                                                    events::EventEmitter& app,
                                                                    const operations::lock::ClaimedPaths& claims,
                                                                    std::int64_t source_id,
                                                                    const std::vector<FileChangeInput>& changes);

// Applies one change (none of a claimed path); answers nothing.
std::expected<void, std::string> sync_file_change(const persistence::store::Database& db, events::EventEmitter& app,
                                                  const operations::lock::ClaimedPaths& claims, std::int64_t source_id,
                                                  const FileChangeInput& change);

} // namespace quillmoor::commands::file

namespace quillmoor::commands {

// Adds "sync_file_change" and "batch_sync_file_changes".
void register_file_change_commands(CommandRegistry& registry);

} // namespace quillmoor::commands
