#pragma once

// Shared pieces of the indexing benchmarks: a generated tree on tmpfs, fresh
// catalogues beside it, peak-RSS readings and a writer-lock probe.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "persistence/db/database.hpp"

namespace quillmoor::bench {

// Files in the generated tree: QM_BENCH_INDEX_FILES, default 100000.
std::size_t index_bench_files();

// The tree of empty files (1000 per folder), built once below /dev/shm in a
// private folder and removed at exit.
const std::filesystem::path& index_bench_tree();

// Gives every hundredth file of the tree a modification time of its own for
// `round`, so a refresh after it finds 1 % of the files changed.
void change_one_percent(int round);

// A fresh catalogue on tmpfs with every deferred index in place, as a
// catalogue is once start-up has run its migrations; source 1 is the tree.
persistence::store::Database fresh_catalogue(const std::string& name);

// Forgets the process's peak RSS so far (Linux clear_refs), then reads it.
void reset_peak_rss();
std::uint64_t peak_rss_bytes();

// Makes a small write (one setting) from a thread of its own every
// QM_BENCH_PROBE_MS (default 50, far more often than a person tags a file)
// and keeps the longest it took, waiting for the writer included: what a tag
// or a setting meets while an index runs.
class WriterLockProbe {
public:
    explicit WriterLockProbe(persistence::store::Database db);
    ~WriterLockProbe();
    std::chrono::microseconds longest_wait() const { return std::chrono::microseconds(m_longest_us.load()); }

private:
    persistence::store::Database m_db;
    std::mutex m_mutex;
    std::condition_variable m_woken;
    bool m_stop = false;
    std::atomic<std::int64_t> m_longest_us{0};
    std::thread m_thread;
};

} // namespace quillmoor::bench
