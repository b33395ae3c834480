#pragma once

// Watching the catalogued local sources when the application starts.

#include "indexer/watcher/folder_watcher.hpp"

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::indexer::watcher {

// Watches every local source that is not being removed. A folder that cannot
// be watched (missing, unmounted) is skipped quietly: the interface's
// start-up synchronisation watches each source again.
void watch_catalogued_sources(const FolderWatcher& watcher, const persistence::store::Database& db);

} // namespace quillmoor::indexer::watcher
