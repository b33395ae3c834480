#pragma once

// Shared pieces of the indexing benchmarks: a generated tree on tmpfs, fresh
// catalogues beside it, peak-RSS readings and a writer-lock probe.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "persistence/db/database.hpp"

namespace quillmoor::bench {

// Files in the generated tree: QM_BENCH_INDEX_FILES, default 100000.
std::size_t index_bench_files();

// The tree of empty files (1000 per folder), built once below /dev/shm in a
// private folder and removed at exit.
const std::filesystem::path& index_bench_tree();

// A fresh catalogue on tmpfs with every deferred index in place, as a
// catalogue is once start-up has run its migrations; source 1 is the tree.
persistence::store::Database fresh_catalogue(const std::string& name);

// Forgets the process's peak RSS so far (Linux clear_refs), then reads it.
void reset_peak_rss();
std::uint64_t peak_rss_bytes();

// Takes the writer lock over and over from a thread of its own and keeps the
// longest wait: close to the longest time any other writer held it.
class WriterLockProbe {
public:
    explicit WriterLockProbe(persistence::store::Database db);
    ~WriterLockProbe();
    std::chrono::microseconds longest_wait() const { return std::chrono::microseconds(m_longest_us.load()); }

private:
    persistence::store::Database m_db;
    std::atomic<bool> m_stop{false};
    std::atomic<std::int64_t> m_longest_us{0};
    std::thread m_thread;
};

} // namespace quillmoor::bench
