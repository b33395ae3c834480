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

#include "million_catalogue.hpp"
#include "persistence/db/database.hpp"

namespace {

using quillmoor::persistence::Connection;
using quillmoor::persistence::DbResult;
using quillmoor::persistence::store::Database;

Database& catalogue() { return quillmoor::bench::million_file_catalogue(); }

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
