#include "indexer/watcher/lost_events.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "indexer/source_sync/index_run.hpp"
#include "indexer/task_manager.hpp"
#include "models/source.hpp"
#include "persistence/sources/sources.hpp"
#include "support/events.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"

namespace quillmoor::indexer::watcher {

namespace {

spdlog::logger& lost_events_log() {
    static auto logger = support::log::get("quillmoor_lib::indexer::watcher");
    return *logger;
}

// The catalogue and the disk are read on the blocking pool, never on the
// runtime's threads: the source before the run, the count and the new watch
// after it.
asio::awaitable<void> refresh_source(RefreshServices services, FolderWatcher watcher, std::int64_t source_id) {
    auto read = [db = services.db, source_id] { return persistence::sources::get_source(db, source_id); };
    auto reading = services.runtime->run_blocking(std::move(read));
    auto source = co_await std::move(reading);
    if (!source || !*source || !(*source)->local()) co_return; // removed meanwhile, or unreadable
    std::string root = (*source)->local()->path;
    std::vector<std::string> patterns = (*source)->ignore_patterns;

    auto token = services.tasks->start_task(source_id);
    source_sync::IndexServices run{
        services.emitter, services.db, &services.runtime->blocking_pool(), token.as_check(), {}, services.claims, {}};
    source_sync::IndexRequest request{source_id, root, patterns, source_sync::IndexMode::Refresh};
    auto indexing = source_sync::index_source(std::move(run), std::move(request));
    auto indexed = co_await std::move(indexing);
    services.tasks->complete_task(source_id, token);
    if (!indexed)
        lost_events_log().warn("refresh of source {} after lost events ended: {}", source_id, indexed.error());

    auto finish = [services, watcher, source_id, root, patterns, rewatch = indexed.has_value()] {
        events::emit_source_count(*services.emitter, services.db, source_id);
        if (!rewatch) return false;                                         // a failed run leaves the old watch
        return watcher.watch_folder(source_id, root, patterns).has_value(); // a folder gone meanwhile stays unwatched
    };
    auto finishing = services.runtime->run_blocking(std::move(finish));
    (void)co_await std::move(finishing);
}

} // namespace

FolderWatcher::RefreshRequest refresh_on_lost_events(RefreshServices services) {
    return [services = std::move(services)](const FolderWatcher& watcher, std::int64_t source_id) {
        asio::co_spawn(services.runtime->executor(), refresh_source(services, watcher, source_id), asio::detached);
    };
}

} // namespace quillmoor::indexer::watcher
