// A burst of 10,000 new files in a watched tree of QM_BENCH_INDEX_FILES files
// (default 100,000): the time from the last write until the catalogue holds
// every new file, each "file-changes" event applied by
// "batch_sync_file_changes" as the interface does, beside a full refresh of
// the same tree in the same run. Target: catch-up <= 0.5 x the refresh.
// Run by hand: quillmoor_bench --benchmark_filter=watch_burst
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "commands/file_changes.hpp"
#include "index_bench_support.hpp"
#include "indexer/source_sync/index_run.hpp"
#include "indexer/watcher/file_change.hpp"
#include "indexer/watcher/folder_watcher.hpp"
#include "operations/claimed_paths.hpp"
#include "support/events.hpp"
#include "support/runtime.hpp"

namespace {

using namespace quillmoor;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 10 x 1,000 = 10,000 new files, the number added to the tree's own count to get the expected
// total.
constexpr int BURST_FOLDERS = 10;
constexpr int FILES_PER_BURST_FOLDER = 1000;

// Stands in for the interface: every "file-changes" batch is handed back to
// the batch command on a thread of its own, in order.
class ApplyingEmitter final : public events::EventEmitter {
public:
    explicit ApplyingEmitter(persistence::store::Database db) : m_db(std::move(db)), m_thread([this] { run(); }) {}
    ~ApplyingEmitter() override {
        {
            // The flag is set under the mutex so that the thread cannot miss the wake-up between
            // testing its condition and going to sleep.
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_ready.notify_all();
        // The thread uses the other members, so it has to be finished before they are destroyed.
        m_thread.join();
    }

    std::expected<void, std::string> emit(std::string_view name, const nlohmann::ordered_json& payload) override {
        // Only queues the batch, so the watcher is not held up by catalogue work. Other events are
        // ignored, including those the batch command emits through this same object.
        if (name != indexer::watcher::FILE_CHANGES) return {};
        std::lock_guard lock(m_mutex);
        m_batches.push_back(payload);
        m_ready.notify_all();
        return {};
    }

private:
    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_ready.wait(lock, [&] { return m_stop || !m_batches.empty(); });
            // Stopping wins over waiting batches: whatever is still queued is dropped, not
            // applied.
            if (m_stop) return;
            auto payload = std::move(m_batches.front());
            m_batches.pop_front();
            // The lock is released while a batch is applied. The command is given this emitter,
            // and an emit of "file-changes" from inside it would otherwise block on the mutex its
            // own thread holds; the watcher can also go on queueing.
            lock.unlock();
            apply(payload);
            lock.lock();
        }
    }
    void apply(const nlohmann::ordered_json& payload) {
        std::vector<commands::file::FileChangeInput> changes;
        for (const auto& change : payload["changes"]) changes.push_back({change["path"], change["changeType"]});
        (void)commands::file::batch_sync_file_changes(m_db, *this, m_claims, 1, changes);
    }

    persistence::store::Database m_db;
    operations::lock::ClaimedPaths m_claims;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<nlohmann::ordered_json> m_batches;
    bool m_stop = false;
    // Must stay the last member: the thread starts as soon as it is constructed and uses the
    // mutex, the queue and the flag at once.
    std::thread m_thread;
};

class NullEmitter final : public events::EventEmitter {
public:
    std::expected<void, std::string> emit(std::string_view, const nlohmann::ordered_json&) override { return {}; }
};

// Runs one index of source 1 to its end and tells only whether it succeeded. The first index and
// the refresh both go through here, so they differ in nothing but the mode.
bool run_index(support::Runtime& runtime, const persistence::store::Database& db,
               indexer::source_sync::IndexMode mode) {
    indexer::source_sync::IndexServices services{
        std::make_shared<NullEmitter>(), db, &runtime.blocking_pool(), [] { return false; }, {}, {}, {}};
    indexer::source_sync::IndexRequest request{1, bench::index_bench_tree().string(), {}, mode};
    return support::block_on(runtime, indexer::source_sync::index_source(std::move(services), std::move(request)))
        .has_value();
}

// Reads the total kept in the source's row instead of counting files, which keeps the polling
// cheap. A failed read gives -1, which never equals the expected count, so the caller simply polls
// again.
std::int64_t stored_count(const persistence::store::Database& db) {
    auto count = db.with_connection([](persistence::Connection& c) {
        return c.query_value<std::int64_t>("SELECT file_count FROM sources WHERE id = 1");
    });
    return count ? *count : -1;
}

// The folders are new as well, so the watcher must pick them up while files are already arriving
// in them. Each stream closes at the end of its statement, so the returned time comes after the
// last file is complete.
Clock::time_point write_burst(const fs::path& burst) {
    for (int d = 0; d < BURST_FOLDERS; ++d) {
        auto folder = burst / fmt::format("d{}", d);
        fs::create_directories(folder);
        for (int f = 0; f < FILES_PER_BURST_FOLDER; ++f) std::ofstream(folder / fmt::format("new{:04}.txt", f)) << f;
    }
    return Clock::now();
}

void BM_watch_burst_10k(benchmark::State& state) {
    const auto& tree = bench::index_bench_tree();
    auto burst = tree / "burst";
    // With the default tree this is 100,000 + 10,000 = 110,000.
    auto expected = static_cast<std::int64_t>(bench::index_bench_files() + BURST_FOLDERS * FILES_PER_BURST_FOLDER);
    support::Runtime runtime(2, 4);
    double catch_up_ms = 0;
    double refresh_ms = 0;
    for (auto _ : state) {
        // The last round's burst must go before the first index, or its files would be counted
        // already and the catch-up would measure nothing.
        fs::remove_all(burst);
        auto db = bench::fresh_catalogue("burst");
        if (!run_index(runtime, db, indexer::source_sync::IndexMode::FirstIndex)) {
            state.SkipWithError("the first index failed");
            break;
        }
        {
            // This block ends the watch before the refresh, so that the two do not compete for the
            // catalogue or the processor.
            indexer::watcher::FolderWatcher watcher(std::make_shared<ApplyingEmitter>(db));
            if (!watcher.watch_folder(1, tree.string(), {}) || !watcher.wait_until_ready(1, 600s)) {
                state.SkipWithError("the watch did not start");
                break;
            }
            auto last_write = write_burst(burst);
            auto deadline = last_write + 600s;
            while (stored_count(db) != expected && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
            // Read once more to tell success from the 600 s deadline, as the loop above ends on
            // either.
            if (stored_count(db) != expected) {
                state.SkipWithError("the catalogue never caught up");
                break;
            }
            // Counts from the last write, though earlier files may have been applied while the
            // burst was being written. The 5 ms polling step sets the precision.
            auto caught_up = std::chrono::duration<double, std::milli>(Clock::now() - last_write).count();
            state.SetIterationTime(caught_up / 1000.0);
            catch_up_ms += caught_up;
        }
        // The burst is still on disk, so the refresh walks the same full tree that the catalogue
        // has just caught up with.
        auto started = Clock::now();
        if (!run_index(runtime, db, indexer::source_sync::IndexMode::Refresh)) state.SkipWithError("refresh failed");
        refresh_ms += std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    }
    // The failures above break instead of returning, so this clean-up runs for them too and the
    // shared tree is left without the burst.
    fs::remove_all(burst);
    double runs = static_cast<double>(state.iterations());
    state.counters["catch_up_ms"] = catch_up_ms / runs;
    state.counters["refresh_ms"] = refresh_ms / runs;
    // Catching up in 400 ms against a refresh of 1,000 ms gives 0.4, within the target. The test
    // avoids dividing by zero when no round got as far as the refresh.
    state.counters["ratio"] = refresh_ms > 0 ? catch_up_ms / refresh_ms : 0;
}
// With manual time only the catch-up set in the loop is reported; the indexing, the watch set-up
// and the refresh stay out of it.
BENCHMARK(BM_watch_burst_10k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
