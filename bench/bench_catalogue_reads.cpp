// Cancellable reads on a catalogue of one million file rows: what registering
// a read costs over a plain pooled read, and how soon an interrupted read
// answers after cancel_reads.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "persistence/db/database.hpp"
#include "persistence/db/transaction.hpp"

namespace {

using quillmoor::persistence::Connection;
using quillmoor::persistence::DbResult;
using quillmoor::persistence::store::Database;

constexpr const char* MILLION_FILES = R"sql(
INSERT INTO sources (id, type, name, path, created_at) VALUES (1, 'local', 'bench', '/bench', 0);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000)
INSERT INTO files (source_id, name, extension, path, size, modified_at, parent_path)
SELECT 1, 'file' || i || '.txt', 'txt', '/bench/d' || (i % 1000) || '/file' || i || '.txt', i, i, '/bench/d' || (i % 1000)
FROM n;
UPDATE sources SET file_count = 1000000 WHERE id = 1;
)sql";

// One catalogue for the whole run, removed at exit.
Database& catalogue() {
    static std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "qmbench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        std::atexit([] { std::filesystem::remove_all(dir); });
        return std::filesystem::path(pattern);
    }();
    static Database db = [] {
        auto opened = Database::open(dir / "quillmoor.db");
        if (!opened) std::abort();
        auto filled = opened->with_connection_mut([](Connection& c) {
            return quillmoor::persistence::in_transaction(c,
                                                          [](Connection& t) { return t.execute_batch(MILLION_FILES); });
        });
        if (!filled) std::abort();
        return std::move(*opened);
    }();
    return db;
}

void BM_PlainPooledRead(benchmark::State& state) {
    auto& db = catalogue();
    for (auto _ : state) {
        auto one = db.with_connection([](Connection& c) { return c.query_value<int>("SELECT 1"); });
        benchmark::DoNotOptimize(one);
    }
}
BENCHMARK(BM_PlainPooledRead);

void BM_CancellableReadSetUp(benchmark::State& state) {
    auto& db = catalogue();
    std::uint64_t generation = 0;
    for (auto _ : state) {
        auto one = db.with_connection_cancellable("pane", ++generation,
                                                  [](Connection& c) { return c.query_value<int>("SELECT 1"); });
        benchmark::DoNotOptimize(one);
    }
}
BENCHMARK(BM_CancellableReadSetUp);

// A full scan of the million rows, interrupted: the time from the first
// cancel_reads that found the read until its closure answers.
void BM_CancelToReadCancelled(benchmark::State& state) {
    auto& db = catalogue();
    std::uint64_t generation = 0;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::optional<DbResult<std::int64_t>> result;
        std::uint64_t gen = ++generation;
        std::thread reader([&] {
            result = db.with_connection_cancellable("pane", gen, [](Connection& c) {
                return c.query_value<std::int64_t>("SELECT COUNT(*) FROM files WHERE name LIKE '%9999999%'");
            });
            done = true;
        });
        while (db.cancel_reads("pane", gen + 1) == 0 && !done) std::this_thread::yield();
        auto start = std::chrono::steady_clock::now();
        while (!done) {
            db.cancel_reads("pane", gen + 1);
            std::this_thread::yield();
        }
        auto elapsed = std::chrono::steady_clock::now() - start;
        reader.join();
        if (!result || *result || !result->error().is_interrupt()) state.SkipWithError("the read was not cancelled");
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
}
BENCHMARK(BM_CancelToReadCancelled)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
