/*
 * Reads the source list once and hands each entry not being removed to the watcher; an unreadable
 * list starts no watches.
 */
#include "indexer/watcher/source_watches.hpp"

#include "models/source.hpp"
#include "persistence/sources/sources.hpp"
#include "support/log.hpp"

namespace quillmoor::indexer::watcher {

void watch_catalogued_sources(const FolderWatcher& watcher, const persistence::store::Database& db) {
    auto sources = persistence::sources::get_sources(db);
    if (!sources) {
        support::log::get("quillmoor_lib::indexer::watcher")
            ->debug("start-up watches: cannot read the sources: {}", sources.error());
        return;
    }
    // The result is dropped so that one folder that fails does not keep the later sources from
    // being watched.
    for (const auto& source : *sources)
        if (source.sync_status != models::source::SyncStatus::Removing) (void)watcher.watch_source(source);
}

} // namespace quillmoor::indexer::watcher
