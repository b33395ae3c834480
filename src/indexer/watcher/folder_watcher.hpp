#pragma once

// One live watch per local source. Each watch follows the source's folder
// and everything below it, gathers the changed paths for 300 ms (at most a
// second while changes go on, and 2000 paths to a batch) and sends them as
// "file-changes", which answers with "batch_sync_file_changes". The watcher
// itself writes nothing to the catalogue.
//
// Shared as the state object "watcher": copies share one map of watches.
// Start-up watches every local source; adding a source, a successful index
// run and an ignore-pattern change (re)watch it; removing it unwatches it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/watch_debouncer.hpp"

namespace quillmoor::events {
class EventEmitter;
}
namespace quillmoor::models::source {
struct Source;
}

namespace quillmoor::indexer::watcher {

struct WatcherSettings {
    platform::watch::DebounceTiming timing;
    std::optional<std::size_t> watch_limit; // tests: stands in for the kernel's per-user limit
};

class FolderWatcher {
public:
    // Asked for when a watch lost events (the kernel's queue overflowed): the
    // source must be refreshed instead of trusting partial changes. Runs on
    // the watch's thread, so it only starts the refresh and never waits for it.
    using RefreshRequest = std::function<void(const FolderWatcher& watcher, std::int64_t source_id)>;

    explicit FolderWatcher(std::shared_ptr<events::EventEmitter> emitter, WatcherSettings settings = {});

    // Set once at start-up, before the first watch.
    void set_refresh_request(RefreshRequest request) const;

    // Starts watching a local source's folder, replacing the source's
    // previous watch (a rewatch). On failure (no such folder, say) the
    // previous watch, if any, keeps running and the error text is returned.
    std::expected<void, std::string> watch_folder(std::int64_t source_id, const std::string& folder_path,
                                                  std::vector<std::string> ignore_patterns) const;

    // watch_folder with a source record's id, folder and patterns; a source
    // that is not local is not watched (and not an error).
    std::expected<void, std::string> watch_source(const models::source::Source& source) const;

    // Ends a source's watch; nothing happens for a source that has none.
    void unwatch_folder(std::int64_t source_id) const;

    bool is_watching(std::int64_t source_id) const;

    // For callers that must know every folder of the watch is watched
    // (tests, benchmarks): false when the source has no watch or time ran out.
    bool wait_until_ready(std::int64_t source_id, std::chrono::milliseconds timeout) const;

    // Behaves as if the source's watch had lost events (tests).
    void inject_overflow(std::int64_t source_id) const;

private:
    struct Shared;
    explicit FolderWatcher(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    std::shared_ptr<Shared> m_shared;
};

} // namespace quillmoor::indexer::watcher
