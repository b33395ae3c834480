#pragma once

// What happens when a watch lost events (the kernel's queue overflowed): the
// changes gathered cannot be trusted, so the source is walked again by a
// refresh index run instead, and watched afresh once that run succeeds.

#include <memory>

#include "indexer/watcher/folder_watcher.hpp"
#include "operations/claimed_paths.hpp"
#include "persistence/db/database.hpp"

namespace quillmoor::events {
class EventEmitter;
}
namespace quillmoor::indexer::task_manager {
class IndexingTaskManager;
}
namespace quillmoor::support {
class Runtime;
}

namespace quillmoor::indexer::watcher {

struct RefreshServices {
    std::shared_ptr<events::EventEmitter> emitter;
    persistence::store::Database db;
    support::Runtime* runtime = nullptr;
    std::shared_ptr<task_manager::IndexingTaskManager> tasks;
    std::shared_ptr<const operations::lock::ClaimedPaths> claims;
};

// The refresh request start-up gives the watcher. The run is registered
// with the task registry like any other index run of the source (a newer
// run supersedes it), sends the source's count when it ends, and rewatches
// the folder after success; a failure is logged and leaves the old watch.
FolderWatcher::RefreshRequest refresh_on_lost_events(RefreshServices services);

} // namespace quillmoor::indexer::watcher
