// The change-batch writer applying 100,000 new remote entries in batches of
// 1,000 on a catalogue of a million rows, beside a plain SQLite load of the
// same rows in the same run (goal: at most 1.15 times its time). Beside each
// load a probe thread makes one small write every 50 ms and records its
// longest wait for the writer (goal for the change writer: at most 100 ms).
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "cloud/sync/change_batch.hpp"
#include "cloud/types.hpp"
#include "index_bench_support.hpp"
#include "million_catalogue.hpp"
#include "persistence/db/database.hpp"
#include "support/events.hpp"

namespace {

using quillmoor::cloud::types::ChangeItem;
using quillmoor::persistence::Connection;
using Clock = std::chrono::steady_clock;

// Must stay a multiple of PER_BATCH: the writer's loop takes full batches without shortening the
// last one.
constexpr int ENTRIES = 100000;
constexpr int PER_BATCH = 1000;

// Drops each event and reports success, so the writer's time includes no delivery and no failed
// one.
class SilentEmitter final : public quillmoor::events::EventEmitter {
public:
    std::expected<void, std::string> emit(std::string_view, const nlohmann::ordered_json&) override { return {}; }
};

// Entry 201, for example, is "id:201" at /Camera/d1/photo201.jpg with size 201. The entries spread
// over 200 folders of 500 each, and size, time and MIME type are always set, which raw_load relies
// on when it dereferences them.
std::vector<ChangeItem> remote_entries() {
    std::vector<ChangeItem> out;
    out.reserve(ENTRIES);
    for (int i = 0; i < ENTRIES; ++i) {
        ChangeItem item;
        item.remote_id = "id:" + std::to_string(i);
        item.name = "photo" + std::to_string(i) + ".jpg";
        item.path = "/Camera/d" + std::to_string(i % 200) + "/" + item.name;
        item.mime_type = "image/jpeg";
        item.size = i;
        item.modified_at = 1700000000 + i;
        out.push_back(std::move(item));
    }
    return out;
}

void exec(const quillmoor::persistence::store::Database& db, const std::string& sql) {
    auto done = db.with_connection_mut([&](Connection& c) { return c.execute_batch(sql); });
    if (!done) throw std::runtime_error(done.error().display());
}

// SQLITE_DONE counts as success because that is what a step of a finished INSERT returns.
void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
}

// SQLITE_STATIC means SQLite keeps the pointer and takes no copy, so the text must stay alive and
// unchanged until the statement has been stepped.
void bind_text(sqlite3_stmt* stmt, int index, const std::string& text) {
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

// The reference: the same rows through one prepared INSERT, nothing else.
void raw_load(const quillmoor::persistence::store::Database& db, std::int64_t source_id,
              const std::vector<ChangeItem>& entries) {
    for (std::size_t start = 0; start < entries.size(); start += PER_BATCH) {
        // One call and one transaction for each batch, the same batch size as the change writer
        // gets, so the probe has a chance to write between batches.
        db.with_connection_mut([&](Connection& conn) {
            sqlite3* raw = conn.raw();
            sqlite3_stmt* stmt = nullptr;
            check(sqlite3_prepare_v2(raw,
                                     "INSERT INTO files (source_id, remote_id, name, extension, path, size, "
                                     "modified_at, mime_type, is_hidden, parent_path) "
                                     "VALUES (?1, ?2, ?3, 'jpg', ?4, ?5, ?6, ?7, 0, ?8)",
                                     -1, &stmt, nullptr),
                  raw);
            // Without an explicit transaction each INSERT would commit by itself, and the
            // reference would be far too slow to compare with.
            check(sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr), raw);
            for (std::size_t i = start; i < std::min(entries.size(), start + PER_BATCH); ++i) {
                const auto& e = entries[i];
                // A named local, because its bytes must outlive the step below.
                // "/Camera/d1/photo201.jpg" gives "/Camera/d1".
                std::string parent = e.path.substr(0, e.path.rfind('/'));
                sqlite3_bind_int64(stmt, 1, source_id);
                bind_text(stmt, 2, e.remote_id);
                bind_text(stmt, 3, e.name);
                bind_text(stmt, 4, e.path);
                sqlite3_bind_int64(stmt, 5, *e.size);
                sqlite3_bind_int64(stmt, 6, *e.modified_at);
                bind_text(stmt, 7, *e.mime_type);
                bind_text(stmt, 8, parent);
                check(sqlite3_step(stmt), raw);
                // A stepped statement must be reset before new values can be bound to it.
                sqlite3_reset(stmt);
            }
            check(sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr), raw);
            sqlite3_finalize(stmt);
            return 0;
        });
    }
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Both loads run on this thread; its CPU time is less at the mercy of a
// busy machine than the wall clock.
double thread_cpu_seconds() {
    timespec ts{};
    // This clock counts the calling thread only, so the probe thread's work stays out of the
    // figure.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Seconds summed over all rounds; the division by the number of rounds comes at the end.
struct Timing {
    double wall = 0;
    double cpu = 0;
};

template <class F> void timed(Timing& total, F&& work) {
    auto wall = Clock::now();
    double cpu = thread_cpu_seconds();
    work();
    total.cpu += thread_cpu_seconds() - cpu;
    total.wall += seconds_since(wall);
}

void BM_change_batch_writer_100k_on_1m(benchmark::State& state) {
    auto& db = quillmoor::bench::million_file_catalogue();
    const auto entries = remote_entries();
    SilentEmitter emitter;
    Timing raw, writer;
    std::chrono::microseconds longest{0}, raw_longest{0};
    std::int64_t round = 0;
    for (auto _ : state) {
        // Each round takes a fresh pair of ids, 100 and 101, then 102 and 103, and the account ids
        // built from them differ as well.
        const std::int64_t raw_source = 100 + 2 * round, cloud_source = 101 + 2 * round;
        exec(db, "INSERT INTO sources (id, type, name, provider, account_id, created_at) VALUES (" +
                     std::to_string(raw_source) + ", 'cloud', 'raw', 'dropbox', 'raw-" + std::to_string(raw_source) +
                     "', 0), (" + std::to_string(cloud_source) + ", 'cloud', 'drive', 'dropbox', 'acct-" +
                     std::to_string(cloud_source) + "', 0)");
        // The probe runs beside both loads, so that both share the writer alike.
        auto load_raw = [&] {
            // The probe lives only as long as this lambda, so the two loads never share one and
            // each wait belongs to its own load.
            quillmoor::bench::WriterLockProbe probe(db);
            timed(raw, [&] { raw_load(db, raw_source, entries); });
            raw_longest = std::max(raw_longest, probe.longest_wait());
        };
        // New in each round, so that the check against ENTRIES below covers this round alone.
        quillmoor::cloud::sync::SyncCounters counters;
        auto load_through_writer = [&] {
            quillmoor::bench::WriterLockProbe probe(db);
            // Held until the lambda ends, over all batches. Beginning and ending the bulk writes
            // fall outside `timed` and so outside writer_ms.
            auto bulk = db.begin_bulk_writes();
            if (!bulk) state.SkipWithError(bulk.error().display().c_str());
            timed(writer, [&] {
                for (std::size_t at = 0; at < entries.size(); at += PER_BATCH) {
                    auto batch = std::span<const ChangeItem>(entries).subspan(at, PER_BATCH);
                    auto applied =
                        quillmoor::cloud::sync::apply_change_batch(db, emitter, cloud_source, batch, nullptr, counters);
                    if (!applied) state.SkipWithError(applied.error().display().c_str());
                }
            });
            longest = std::max(longest, probe.longest_wait());
        };
        auto start = Clock::now();
        // Alternate which goes first, so neither always meets the smaller tree.
        if (round++ % 2 == 0) {
            load_raw();
            load_through_writer();
        } else {
            load_through_writer();
            load_raw();
        }
        // The reported iteration time covers both loads together; the comparison itself is in the
        // counters below.
        state.SetIterationTime(seconds_since(start));
        if (counters.added != ENTRIES) state.SkipWithError("not every entry was added");
        // The catalogue is shared and used again, so both sources are removed after each round,
        // once its time has been set.
        exec(db, "DELETE FROM sources WHERE id IN (" + std::to_string(raw_source) + ", " +
                     std::to_string(cloud_source) + ")");
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["raw_ms"] = raw.wall * 1000 / n;
    state.counters["writer_ms"] = writer.wall * 1000 / n;
    // A ratio of sums needs no division by rounds: 4.4 s against 4.0 s gives 1.1, within the goal
    // of 1.15.
    state.counters["writer_over_raw"] = writer.wall / raw.wall;
    state.counters["writer_over_raw_cpu"] = writer.cpu / raw.cpu;
    // The worst wait of any round, in milliseconds: 85000 microseconds become 85.
    state.counters["longest_small_write_wait_ms"] = static_cast<double>(longest.count()) / 1000.0;
    state.counters["raw_longest_small_write_wait_ms"] = static_cast<double>(raw_longest.count()) / 1000.0;
}
// An even number of iterations, so that each load goes first equally often, here twice.
BENCHMARK(BM_change_batch_writer_100k_on_1m)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);

} // namespace
