#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "indexer/walker/entries.hpp"
#include "indexer/walker/entry_channel.hpp"
#include "indexer/walker/skip_log.hpp"
#include "indexer/walker/walk_monitor.hpp"
#include "platform/volume_boundary.hpp"
#include "support/ignore.hpp"

namespace quillmoor::indexer::walker {

// Called on a worker just before it lists a directory (tests use it to hold a
// directory up as a hung file system would).
using DirectoryHook = std::function<void(const std::string& path, const WalkMonitor& monitor)>;

// Everything one walk decides entries by.
struct WalkConfig {
    std::string root; // normalised: no trailing "/" except for "/" itself
    support::ignore::IgnoreMatcher matcher;
    bool include_hidden = false;
    std::shared_ptr<const std::vector<volume_boundary::VolumeContainer>> containers;
    unsigned threads = 1;
};

// The counters of what a walk left out, shared by all workers.
struct SkipCounters {
    SkipCounter unreadable{"unreadable"};
    SkipCounter unclassified{"unclassified"};
    SkipCounter invalid_names{"invalid name"};

    WalkSkips snapshot() const { return {unreadable.value(), unclassified.value(), invalid_names.value()}; }
};

// The parallel traversal of one tree: a pool of worker threads takes folders
// from a shared queue, lists them, sends file entries into the channel and
// queues the subfolders. It ends when the queue is empty and no worker is
// busy, or when the monitor asks it to stop.
class Traversal {
public:
    Traversal(const WalkConfig& config, EntryChannel& files, WalkMonitor& monitor, SkipCounters& skips,
              DirectoryHook hook);
    ~Traversal();
    Traversal(const Traversal&) = delete;
    Traversal& operator=(const Traversal&) = delete;

    // Starts the workers; each calls files.sender_done() when it ends.
    void start();
    // Waits for every worker and returns the directories they entered.
    std::vector<DirectoryEntry> join();

private:
    struct PendingDir {
        std::string path;
        std::string relative; // from the root, "" for the root
    };
    struct Worker;

    void run_worker(std::size_t index);
    std::optional<PendingDir> take_next();
    void finish(std::vector<PendingDir>& children);

    const WalkConfig& m_config;
    EntryChannel& m_files;
    WalkMonitor& m_monitor;
    SkipCounters& m_skips;
    DirectoryHook m_hook;

    std::mutex m_mutex;
    std::condition_variable m_work_ready;
    std::deque<PendingDir> m_queue;
    std::size_t m_busy = 0;
    dev_t m_root_device = 0; // written by the root's visit, before any other folder is queued

    std::vector<std::unique_ptr<Worker>> m_workers;
    std::vector<std::jthread> m_threads;
};

} // namespace quillmoor::indexer::walker
