#include "commands/source/watches.hpp"

#include "indexer/watcher/folder_watcher.hpp"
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

asio::awaitable<void> register_search_root(const SourceWork&, std::int64_t source_id, const std::string&) {
    logger()->debug("No content search in this build; source {} is not registered for search", source_id);
    co_return;
}

asio::awaitable<void> remove_search_root(const SourceWork&, std::int64_t source_id) {
    logger()->debug("No content search in this build; nothing to remove from search for source {}", source_id);
    co_return;
}

} // namespace quillmoor::commands::source
