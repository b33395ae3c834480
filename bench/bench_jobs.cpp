// The catalogue's background jobs on one million file rows: removing a
// source, and each deferred migration phase alone. Besides the wall time,
// a writer thread makes one small write every 5 ms throughout and reports
// the longest it waited (the writer lock is shared with every command).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "maintenance/deferred_migrations.hpp"
#include "maintenance/source_removal.hpp"
#include "persistence/db/database.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/schema/index_names.hpp"
#include "support/events.hpp"

namespace {

using quillmoor::persistence::Connection;
using quillmoor::persistence::store::Database;
namespace names = quillmoor::persistence::index_names;
using Clock = std::chrono::steady_clock;

// Source 1 gets a million files spread over 1000 directories by i % 1000: i = 1234 becomes
// /big/d234/file1234.txt with size and modified_at 1234. The file counts are set by hand to match
// the inserted rows. The bench_write row must exist, because ConcurrentWriter only updates it and
// would otherwise change nothing.
constexpr const char* MILLION_FILES = R"sql(
INSERT INTO sources (id, type, name, path, created_at) VALUES (1, 'local', 'big', '/big', 0);
INSERT INTO sources (id, type, name, path, created_at) VALUES (2, 'local', 'small', '/small', 0);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000)
INSERT INTO files (source_id, name, extension, path, size, modified_at)
SELECT 1, 'file' || i || '.txt', 'txt', '/big/d' || (i % 1000) || '/file' || i || '.txt', i, i FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
INSERT INTO folders (source_id, path, name, created_at) SELECT 1, '/big/d' || i, 'd' || i, 0 FROM n;
INSERT INTO files (source_id, name, extension, path, size, modified_at, parent_path) VALUES (2, 'a.txt', 'txt', '/small/a.txt', 1, 1, '/small');
UPDATE sources SET file_count = 1000000 WHERE id = 1;
UPDATE sources SET file_count = 1 WHERE id = 2;
INSERT INTO settings (key, value) VALUES ('bench_write', '0');
)sql";

// Accepts every event and drops its payload, so a job under measurement never meets a failed emit.
class CountingEmitter final : public quillmoor::events::EventEmitter {
public:
    std::expected<void, std::string> emit(std::string_view, const nlohmann::ordered_json&) override {
        ++count;
        return {};
    }
    std::atomic<int> count{0};
};

std::filesystem::path bench_dir() {
    static std::filesystem::path dir = [] {
        // mkdtemp overwrites the X characters in place, so the pattern must be a mutable string,
        // and it then holds the real directory name.
        std::string pattern = (std::filesystem::temp_directory_path() / "qmbench-jobs-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }();
    return dir;
}

// The million-row catalogue is built once, checkpointed into its main file,
// and copied for every run so each starts from the same state.
const std::filesystem::path& template_catalogue() {
    static std::filesystem::path file = [] {
        auto path = bench_dir() / "template.db";
        auto db = Database::open(path);
        if (!db) std::abort();
        auto filled = db->with_connection_mut([](Connection& c) {
            // All the inserts share one transaction. The checkpoint has to wait until it has
            // committed, and it must happen, since fresh_copy copies only the main file and would
            // miss rows still in the WAL.
            auto ok =
                quillmoor::persistence::in_transaction(c, [](Connection& t) { return t.execute_batch(MILLION_FILES); });
            if (!ok) return ok;
            return c.execute_batch("PRAGMA wal_checkpoint(TRUNCATE);");
        });
        if (!filled) std::abort();
        return path;
    }();
    return file;
}

// Removes the previous run's database first, because copy_file throws when the target exists. The
// -wal and -shm files go too, as a leftover WAL does not belong to the new copy; removing a
// missing file is no error. The callers keep their Database inside the loop body, so the last one
// is gone before the next copy.
Database fresh_copy() {
    auto path = bench_dir() / "run.db";
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
    std::filesystem::copy_file(template_catalogue(), path);
    auto db = Database::open(path);
    if (!db) std::abort();
    return std::move(*db);
}

// One small write every 5 ms until stopped; keeps the longest wait.
class ConcurrentWriter {
public:
    explicit ConcurrentWriter(const Database& db)
        : m_thread([this, db](std::stop_token stop) {
              for (std::int64_t n = 0; !stop.stop_requested(); ++n) {
                  // The measured wait covers the whole call, both getting the connection and
                  // running the update. The result is discarded, so a failed write is timed and
                  // counted like any other.
                  auto started = Clock::now();
                  (void)db.with_connection_mut([&](Connection& c) {
                      return c.execute("UPDATE settings SET value = ?1 WHERE key = 'bench_write'", n);
                  });
                  auto waited = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
                  // The separate load and store are enough for a maximum because only this thread
                  // writes the value.
                  m_longest_ms = std::max(m_longest_ms.load(), waited);
                  ++m_writes;
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}
    // Joins before reading the counters, so the last write is included. The stop request is seen
    // only at the top of the loop, so this can take one write and one 5 ms sleep. Call it once: a
    // second join would throw.
    void finish(benchmark::State& state) {
        m_thread.request_stop();
        m_thread.join();
        state.counters["longest_write_wait_ms"] = m_longest_ms.load();
        state.counters["writes"] = m_writes.load();
    }

private:
    std::atomic<double> m_longest_ms{0};
    std::atomic<int> m_writes{0};
    // Declared last so that both atomics are initialised before the thread starts using them, and
    // so that it is stopped and joined before they are destroyed.
    std::jthread m_thread;
};

// The deferred phases in the order the job runs them; the recount has no index.
constexpr const char* PHASE_INDEX[] = {names::CREATE_FILES_SOURCE_TOP_NAME, names::CREATE_FILES_SOURCE_PARENT_NAME,
                                       names::CREATE_FOLDERS_SOURCE_PARENT_NAME, nullptr,
                                       names::CREATE_FILES_SOURCE_GENERATION};
// Runs parallel to PHASE_INDEX: the same position names the same phase in both, and RECOUNT_PHASE
// must stay the position of the null entry.
constexpr const char* PHASE_LABEL[] = {"Optimizing file index", "Building folder index", "Building subfolder index",
                                       "Recounting files", "Optimizing refresh index"};
constexpr std::int64_t RECOUNT_PHASE = 3;

// Marks every deferred phase but `phase` as done, so the job runs that one alone.
void leave_only(const Database& db, std::int64_t phase) {
    // Building an index ahead of time marks its phase as done, and the settings row does the same
    // for the recount. For phase 1 this builds indexes 0, 2 and 4 and writes the row; for phase 3
    // it builds all four indexes and leaves the row out.
    auto marked = db.with_connection_mut([&](Connection& c) -> quillmoor::persistence::DbResult<void> {
        for (std::int64_t other = 0; other < 5; ++other) {
            if (other == phase || !PHASE_INDEX[other]) continue;
            if (auto built = c.execute_batch(PHASE_INDEX[other]); !built) return built;
        }
        if (phase == RECOUNT_PHASE) return {};
        return c.execute_batch("INSERT OR REPLACE INTO settings VALUES ('file_counts_recompute_revision', '2')");
    });
    if (!marked) std::abort();
}

// Times the job alone: the writer starts before the clock and is joined after it is read.
// SetIterationTime takes seconds and counts only for benchmarks registered with UseManualTime, so
// a job of 2.5 s is reported as 2500 ms.
template <class Job> void measure(benchmark::State& state, const Database& db, Job job) {
    ConcurrentWriter writer(db);
    auto started = Clock::now();
    job();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    writer.finish(state);
}

void BM_RemoveMillionRowSource(benchmark::State& state) {
    for (auto _ : state) {
        auto db = fresh_copy();
        CountingEmitter emitter;
        // The last two arguments match the template: source 1 and its million files.
        measure(state, db, [&] { quillmoor::persistence::reclaim::run_source_removal(db, emitter, 1, 1000000); });
    }
}
BENCHMARK(BM_RemoveMillionRowSource)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The argument is the phase, as the index into PHASE_LABEL.
void BM_DeferredPhase(benchmark::State& state) {
    auto phase = state.range(0);
    for (auto _ : state) {
        auto db = fresh_copy();
        // Runs before measure, so building the other phases' indexes stays out of the reported
        // time.
        leave_only(db, phase);
        CountingEmitter emitter;
        measure(state, db, [&] { quillmoor::persistence::deferred::run_deferred_migrations(db, emitter); });
        state.SetLabel(PHASE_LABEL[phase]);
    }
}
// DenseRange includes both ends, so this runs phases 0 to 4, one for each label.
BENCHMARK(BM_DeferredPhase)->DenseRange(0, 4)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
