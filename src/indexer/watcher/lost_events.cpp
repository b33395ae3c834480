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

spdlog::logger& watcher_log() {
    static auto logger = support::log::get("quillmoor_lib::indexer::watcher");
    return *logger;
}

asio::awaitable<void> refresh_source(RefreshServices services, FolderWatcher watcher, std::int64_t source_id) {
    auto source = persistence::sources::get_source(services.db, source_id);
    if (!source || !*source || !(*source)->local()) co_return; // removed meanwhile, or unreadable
    std::string root = (*source)->local()->path;
    std::vector<std::string> patterns = (*source)->ignore_patterns;

    auto token = services.tasks->start_task(source_id);
    source_sync::IndexServices run{
        services.emitter, services.db, &services.runtime->blocking_pool(), token.as_check(), {}};
    source_sync::IndexRequest request{source_id, root, patterns, source_sync::IndexMode::Refresh};
    auto indexing = source_sync::index_source(std::move(run), std::move(request));
    auto indexed = co_await std::move(indexing);
    services.tasks->complete_task(source_id, token);
    events::emit_source_count(*services.emitter, services.db, source_id);
    if (!indexed) {
        watcher_log().warn("refresh of source {} after lost events ended: {}", source_id, indexed.error());
        co_return;
    }
    (void)watcher.watch_folder(source_id, root, std::move(patterns)); // a folder gone meanwhile stays unwatched
}

} // namespace

FolderWatcher::RefreshRequest refresh_on_lost_events(RefreshServices services) {
    return [services = std::move(services)](const FolderWatcher& watcher, std::int64_t source_id) {
        asio::co_spawn(services.runtime->executor(), refresh_source(services, watcher, source_id), asio::detached);
    };
}

} // namespace quillmoor::indexer::watcher
