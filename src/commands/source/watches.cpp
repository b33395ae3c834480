#include "commands/source/watches.hpp"

#include "indexer/watcher/folder_watcher.hpp"
#include "search/orchestrator/search_orchestrator.hpp"
#include "support/log.hpp"

namespace quillmoor::commands::source {

namespace {

auto logger() { return support::log::get(LOG_TARGET); }

} // namespace

// The watcher reports the inotify watch limit itself when it cuts a watch
// short; a watch that cannot start at all is most often the per-user
// limit of inotify instances or watches, so the line names both.
void watch_source_folder(const SourceWork& work, std::int64_t source_id, const std::string& root,
                         const std::vector<std::string>& ignore_patterns) {
    auto watched = work.watcher->watch_folder(source_id, root, ignore_patterns);
    if (!watched)
        logger()->warn("Failed to watch source {} at {}: {} (when the folder is there, the usual cause is the "
                       "inotify limit: /proc/sys/fs/inotify/max_user_watches and max_user_instances)",
                       source_id, root, watched.error());
}

void unwatch_source_folder(const SourceWork& work, std::int64_t source_id) { work.watcher->unwatch_folder(source_id); }

// The search id of a source is its id as decimal text.
asio::awaitable<void> register_search_root(const SourceWork& work, std::int64_t source_id, const std::string& root) {
    auto registering = work.search->register_source(std::to_string(source_id), root);
    auto registered = co_await std::move(registering);
    if (!registered) logger()->warn("Warning: Failed to register source with search: {}", registered.error().display());
}

asio::awaitable<void> remove_search_root(const SourceWork& work, std::int64_t source_id) {
    auto removing = work.search->remove_source(std::to_string(source_id));
    auto removed = co_await std::move(removing);
    if (!removed) logger()->warn("Warning: Failed to remove source from search: {}", removed.error().display());
}

} // namespace quillmoor::commands::source
