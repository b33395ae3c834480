#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/watch_debouncer.hpp"
#include "platform/watch_tree.hpp"
#include "support/error.hpp"

// A live, debounced, recursive watch of one folder: what the program's folder
// watcher builds on (Linux has no tree-wide change stream, so this layer
// makes one from inotify).
namespace quillmoor::platform::watch {

struct FolderWatchOptions {
    DebounceTiming timing;
    DescendFilter descend = [](std::string_view) { return true; };
    std::optional<std::size_t> watch_limit; // tests: stands in for the kernel's limit
    // How often folders the watch limit left unwatched are tried again.
    std::chrono::milliseconds rewatch_interval{30'000};
};

// What a live watch hands over, always on its own thread. None of them may
// wait for the watch to end (that would wait for themselves).
struct FolderWatchHandlers {
    // The paths that changed, each once, oldest first.
    std::function<void(std::vector<std::string> paths)> batch;
    // Events were lost; the paths gathered since the last batch were dropped.
    std::function<void()> overflow;
    // The watch limit left folders unwatched (at most once per watch).
    std::function<void(const WatchLimitReport& report)> watch_limit;
    // Every folder the limit had left unwatched is watched now.
    std::function<void()> watch_limit_cleared;
};

class FolderWatch {
public:
    // Watches `root` (it must be a folder) and starts the watch's thread,
    // which watches every folder below it and then delivers batches.
    static support::Result<std::unique_ptr<FolderWatch>> start(std::string root, FolderWatchOptions options,
                                                               FolderWatchHandlers handlers);
    // Stops the thread; no handler runs after it returns.
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // True once every folder below the root is watched (or `timeout` passed first).
    bool wait_ready(std::chrono::milliseconds timeout) const;
    // The folders watched, once ready.
    std::size_t watched_folders() const;
    // When the watch stops, it first delivers what it gathered and has not
    // delivered yet, instead of dropping it (a watch that another replaces).
    void hand_over_on_stop();
    // Behaves as if the kernel's event queue had overflowed (tests).
    void inject_overflow();

    struct State;

private:
    explicit FolderWatch(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

} // namespace quillmoor::platform::watch
