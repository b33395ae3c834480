#include "indexer/watcher/folder_watcher.hpp"

#include <mutex>
#include <unordered_map>

#include "indexer/watcher/change_shaper.hpp"
#include "models/source.hpp"
#include "platform/folder_watch.hpp"
#include "platform/volume_boundary.hpp"
#include "support/events.hpp"
#include "support/log.hpp"

namespace quillmoor::indexer::watcher {

namespace watch = platform::watch;

namespace {

// How long a rewatch keeps the old watch while the new one places its
// folder watches; a tree slower than that is handed over unfinished.
constexpr std::chrono::seconds REWATCH_READY_LIMIT{30};

spdlog::logger& watcher_log() {
    static auto logger = support::log::get("quillmoor_lib::indexer::watcher");
    return *logger;
}

void log_watch_limit(std::int64_t source_id, const std::string& root, const watch::WatchLimitReport& report) {
    watcher_log().warn("watch of source {}: the inotify watch limit is reached ({} in "
                       "/proc/sys/fs/inotify/max_user_watches); {} folders under {} are not watched, the first {}; "
                       "their changes show up at the next refresh, and they are watched once watches free up",
                       source_id, report.limit ? fmt::to_string(*report.limit) : "unknown", report.unwatched_folders,
                       root, report.first_unwatched);
}

// The interface shows on the source's row that some of its folders go
// unwatched, and takes it away once they are watched (unwatchedFolders 0).
void emit_watch_limit(events::EventEmitter& emitter, std::int64_t source_id, std::uint64_t unwatched,
                      std::optional<std::uint64_t> limit) {
    support::json::OrderedJson payload{{"sourceId", source_id}, {"unwatchedFolders", unwatched}, {"limit", nullptr}};
    if (limit) payload["limit"] = *limit;
    (void)emitter.emit(SOURCE_WATCH_LIMIT, payload); // the interface may be gone
}

} // namespace

struct FolderWatcher::Shared {
    std::shared_ptr<events::EventEmitter> emitter;
    WatcherSettings settings;
    mutable std::mutex mutex; // guards the two members below, never held while a watch stops
    std::unordered_map<std::int64_t, std::unique_ptr<watch::FolderWatch>> watches;
    RefreshRequest refresh;

    void emit(const ChangeShaper& shaper, const std::vector<std::string>& paths) const;
    void overflowed(const std::weak_ptr<Shared>& self, std::int64_t source_id, const std::string& root) const;
    watch::FolderWatchHandlers handlers(const std::shared_ptr<Shared>& self, std::int64_t source_id,
                                        const std::string& root, std::shared_ptr<const ChangeShaper> shaper) const;
};

void FolderWatcher::Shared::emit(const ChangeShaper& shaper, const std::vector<std::string>& paths) const {
    FileChangeBatch batch;
    batch.changes = shaper.shape(paths);
    if (batch.changes.empty()) return;
    batch.folder_id = batch.changes.front().folder_id;
    (void)emitter->emit(FILE_CHANGES, support::json::OrderedJson(batch)); // the interface may be gone
}

// The changes gathered so far were dropped with the lost events; a refresh
// of the source writes the truth instead.
void FolderWatcher::Shared::overflowed(const std::weak_ptr<Shared>& self, std::int64_t source_id,
                                       const std::string& root) const {
    RefreshRequest request;
    {
        std::lock_guard lock(mutex);
        request = refresh;
    }
    auto shared = self.lock();
    if (!request || !shared) {
        watcher_log().warn("watch of source {}: events under {} were lost (the kernel's queue overflowed); "
                           "the next refresh brings the catalogue up to date",
                           source_id, root);
        return;
    }
    watcher_log().warn("watch of source {}: events under {} were lost (the kernel's queue overflowed); "
                       "refreshing the source",
                       source_id, root);
    request(FolderWatcher(std::move(shared)), source_id);
}

watch::FolderWatchHandlers FolderWatcher::Shared::handlers(const std::shared_ptr<Shared>& self, std::int64_t source_id,
                                                           const std::string& root,
                                                           std::shared_ptr<const ChangeShaper> shaper) const {
    std::weak_ptr<Shared> weak = self;
    return watch::FolderWatchHandlers{
        [self = weak, shaper](std::vector<std::string> paths) {
            if (auto shared = self.lock()) shared->emit(*shaper, paths);
        },
        [self = weak, source_id, root] {
            if (auto shared = self.lock()) shared->overflowed(self, source_id, root);
        },
        [self = weak, source_id, root](const watch::WatchLimitReport& report) {
            log_watch_limit(source_id, root, report);
            if (auto shared = self.lock())
                emit_watch_limit(*shared->emitter, source_id, report.unwatched_folders, report.limit);
        },
        [self = weak, source_id] {
            if (auto shared = self.lock()) emit_watch_limit(*shared->emitter, source_id, 0, std::nullopt);
        },
    };
}

FolderWatcher::FolderWatcher(std::shared_ptr<events::EventEmitter> emitter, WatcherSettings settings)
    : m_shared(std::make_shared<Shared>()) {
    m_shared->emitter = std::move(emitter);
    m_shared->settings = settings;
}

void FolderWatcher::set_refresh_request(RefreshRequest request) const {
    std::lock_guard lock(m_shared->mutex);
    m_shared->refresh = std::move(request);
}

std::expected<void, std::string> FolderWatcher::watch_folder(std::int64_t source_id, const std::string& folder_path,
                                                             std::vector<std::string> ignore_patterns) const {
    std::string root = volume_boundary::normalize(folder_path); // the walker's spelling of the paths
    auto shaper = std::make_shared<const ChangeShaper>(source_id, root, PathFilter(ignore_patterns));
    watch::FolderWatchOptions options;
    options.timing = m_shared->settings.timing;
    options.watch_limit = m_shared->settings.watch_limit;
    options.descend = [shaper, root](std::string_view relative) {
        if (!shaper->filter().admits_folder(relative)) return false;
        std::string path = root.ends_with('/') ? root + std::string(relative) : root + '/' + std::string(relative);
        return !volume_boundary::crosses_volume_boundary_with(root, path, volume_boundary::default_containers());
    };
    auto started = watch::FolderWatch::start(root, std::move(options),
                                             m_shared->handlers(m_shared, source_id, root, std::move(shaper)));
    if (!started) return std::unexpected(started.error().message);

    // A rewatch keeps the old watch until the new one watches every folder,
    // and the old one delivers what it still holds as it stops: no change
    // made during the swap is lost.
    if (is_watching(source_id)) (void)(*started)->wait_ready(REWATCH_READY_LIMIT);
    std::unique_ptr<watch::FolderWatch> replaced;
    {
        std::lock_guard lock(m_shared->mutex);
        replaced = std::exchange(m_shared->watches[source_id], std::move(*started));
    }
    if (replaced) replaced->hand_over_on_stop();
    return {}; // `replaced` stops here, outside the lock: its thread may be asking for the lock
}

std::expected<void, std::string> FolderWatcher::watch_source(const models::source::Source& source) const {
    const auto* local = source.local();
    if (!local) return {};
    return watch_folder(source.id, local->path, source.ignore_patterns);
}

void FolderWatcher::unwatch_folder(std::int64_t source_id) const {
    std::unique_ptr<watch::FolderWatch> removed;
    std::lock_guard lock(m_shared->mutex);
    auto found = m_shared->watches.find(source_id);
    if (found == m_shared->watches.end()) return;
    removed = std::move(found->second);
    m_shared->watches.erase(found);
    // `removed` is declared before the lock, so it stops after the lock is released.
}

bool FolderWatcher::is_watching(std::int64_t source_id) const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->watches.contains(source_id);
}

bool FolderWatcher::wait_until_ready(std::int64_t source_id, std::chrono::milliseconds timeout) const {
    std::lock_guard lock(m_shared->mutex);
    auto found = m_shared->watches.find(source_id);
    return found != m_shared->watches.end() && found->second->wait_ready(timeout);
}

void FolderWatcher::inject_overflow(std::int64_t source_id) const {
    std::lock_guard lock(m_shared->mutex);
    if (auto found = m_shared->watches.find(source_id); found != m_shared->watches.end())
        found->second->inject_overflow();
}

} // namespace quillmoor::indexer::watcher
