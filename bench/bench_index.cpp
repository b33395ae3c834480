// Indexing a generated tree of empty files on tmpfs: the first index, a
// refresh that finds nothing changed and one that finds 1 % changed, beside two references measured in the
// same run: bfs walking the tree with stat, and a raw load of the same rows
// into a catalogue with the same schema and indexes in transactions of 1000.
// Run by hand: quillmoor_bench --benchmark_filter=index
// (QM_BENCH_INDEX_FILES=1000000 for a million files).
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "index_bench_support.hpp"
#include "indexer/source_sync/index_run.hpp"
#include "persistence/schema/name_trigrams.hpp"
#include "raw_catalogue_load.hpp"
#include "support/events.hpp"
#include "support/runtime.hpp"

namespace {

using namespace quillmoor;
using indexer::source_sync::IndexMode;

class NullEmitter final : public events::EventEmitter {
public:
    std::expected<void, std::string> emit(std::string_view, const nlohmann::ordered_json&) override { return {}; }
};

std::expected<std::uint64_t, std::string> run_index(support::Runtime& runtime, const persistence::store::Database& db,
                                                    IndexMode mode) {
    indexer::source_sync::IndexServices services{
        std::make_shared<NullEmitter>(), db, &runtime.blocking_pool(), [] { return false; }, {}, {}, {}};
    indexer::source_sync::IndexRequest request{1, bench::index_bench_tree().string(), {}, mode};
    return support::block_on(runtime, indexer::source_sync::index_source(std::move(services), std::move(request)));
}

void report(benchmark::State& state, std::size_t files, std::uint64_t peak, std::chrono::microseconds lock) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * files));
    state.counters["peak_rss_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
    if (lock.count() > 0) state.counters["longest_small_write_ms"] = static_cast<double>(lock.count()) / 1000.0;
}

void BM_index_first(benchmark::State& state) {
    std::size_t files = bench::index_bench_files();
    bench::index_bench_tree();
    support::Runtime runtime(2, 4);
    std::uint64_t peak = 0;
    std::chrono::microseconds lock{0};
    for (auto _ : state) {
        state.PauseTiming();
        auto db = bench::fresh_catalogue("first");
        bench::reset_peak_rss();
        state.ResumeTiming();
        bench::WriterLockProbe probe(db);
        auto indexed = run_index(runtime, db, IndexMode::FirstIndex);
        if (!indexed || *indexed != files) state.SkipWithError("first index failed");
        peak = std::max(peak, bench::peak_rss_bytes());
        lock = std::max(lock, probe.longest_wait());
    }
    report(state, files, peak, lock);
}
BENCHMARK(BM_index_first)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

double file_mib(const std::filesystem::path& path) {
    double bytes = static_cast<double>(std::filesystem::file_size(path));
    auto wal = std::filesystem::path(path.string() + "-wal");
    if (std::filesystem::exists(wal)) bytes += static_cast<double>(std::filesystem::file_size(wal));
    return bytes / (1024.0 * 1024.0);
}

double checkpointed_mib(const persistence::store::Database& db) {
    (void)db.with_connection_mut(
        [](persistence::Connection& c) { return c.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"); });
    return file_mib(db.path());
}

// The same first index on a catalogue that has the name search index (as
// after the deferred migrations), then the catch-up that adds the run's rows
// to it, as the indexing course does once the run is done. The time is the
// run's alone; the catch-up and the catalogue's size before and after it are
// counters. BM_index_first beside it is the run without the name index.
void BM_index_first_with_name_index(benchmark::State& state) {
    std::size_t files = bench::index_bench_files();
    bench::index_bench_tree();
    support::Runtime runtime(2, 4);
    std::uint64_t peak = 0;
    double catch_up_s = 0, before_mib = 0, after_mib = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto db = bench::fresh_catalogue("first-names");
        if (!persistence::name_trigrams::build_name_trigram_index(db)) state.SkipWithError("name index failed");
        bench::reset_peak_rss();
        state.ResumeTiming();
        auto indexed = run_index(runtime, db, IndexMode::FirstIndex);
        if (!indexed || *indexed != files) state.SkipWithError("first index failed");
        state.PauseTiming();
        peak = std::max(peak, bench::peak_rss_bytes());
        before_mib = checkpointed_mib(db);
        auto start = std::chrono::steady_clock::now();
        if (!persistence::name_trigrams::catch_up(db)) state.SkipWithError("catch-up failed");
        catch_up_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        after_mib = checkpointed_mib(db);
        state.ResumeTiming();
    }
    report(state, files, peak, {});
    state.counters["name_catch_up_s"] = catch_up_s;
    state.counters["db_MiB_before_catch_up"] = before_mib;
    state.counters["db_MiB_after_catch_up"] = after_mib;
}
BENCHMARK(BM_index_first_with_name_index)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_index_refresh_unchanged(benchmark::State& state) {
    std::size_t files = bench::index_bench_files();
    bench::index_bench_tree();
    support::Runtime runtime(2, 4);
    auto db = bench::fresh_catalogue("refresh");
    if (!run_index(runtime, db, IndexMode::FirstIndex)) state.SkipWithError("first index failed");
    std::uint64_t peak = 0;
    std::chrono::microseconds lock{0};
    for (auto _ : state) {
        bench::reset_peak_rss();
        bench::WriterLockProbe probe(db);
        auto refreshed = run_index(runtime, db, IndexMode::Refresh);
        if (!refreshed || *refreshed != files) state.SkipWithError("refresh failed");
        peak = std::max(peak, bench::peak_rss_bytes());
        lock = std::max(lock, probe.longest_wait());
    }
    report(state, files, peak, lock);
}
BENCHMARK(BM_index_refresh_unchanged)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same refresh after 1 % of the files got a new modification time.
void BM_index_refresh_changed_1pct(benchmark::State& state) {
    std::size_t files = bench::index_bench_files();
    bench::index_bench_tree();
    support::Runtime runtime(2, 4);
    auto db = bench::fresh_catalogue("refresh-changed");
    if (!run_index(runtime, db, IndexMode::FirstIndex)) state.SkipWithError("first index failed");
    std::uint64_t peak = 0;
    std::chrono::microseconds lock{0};
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench::change_one_percent(++round);
        bench::reset_peak_rss();
        state.ResumeTiming();
        bench::WriterLockProbe probe(db);
        auto refreshed = run_index(runtime, db, IndexMode::Refresh);
        if (!refreshed || *refreshed != files) state.SkipWithError("refresh failed");
        peak = std::max(peak, bench::peak_rss_bytes());
        lock = std::max(lock, probe.longest_wait());
    }
    report(state, files, peak, lock);
}
BENCHMARK(BM_index_refresh_changed_1pct)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_index_reference_bfs(benchmark::State& state) {
    if (std::system("command -v bfs > /dev/null 2>&1") != 0) {
        state.SkipWithError("bfs is not installed");
        return;
    }
    // -size forces a stat of every file, as the walker does.
    std::string command = fmt::format("bfs '{}' -type f -size -1k > /dev/null", bench::index_bench_tree().string());
    for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
    report(state, bench::index_bench_files(), 0, {});
}
BENCHMARK(BM_index_reference_bfs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_index_reference_raw_load(benchmark::State& state) {
    auto rows = bench::rows_of_tree(bench::index_bench_tree().string());
    std::uint64_t peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto db = bench::fresh_catalogue("raw");
        bench::reset_peak_rss();
        state.ResumeTiming();
        bench::raw_load(db, 1, rows);
        peak = std::max(peak, bench::peak_rss_bytes());
    }
    report(state, rows.size(), peak, {});
}
BENCHMARK(BM_index_reference_raw_load)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
