// Where a first index spends its time beyond the raw load: the same rows in
// the order the parallel walk hands them out, written by the raw load and by
// the index run's own chunk writes, without the walk running beside them.
// Run by hand: quillmoor_bench --benchmark_filter=index_breakdown
#include <algorithm>

#include <benchmark/benchmark.h>

#include "index_bench_support.hpp"
#include "indexer/walker/walker.hpp"
#include "persistence/files/index_writes.hpp"
#include "raw_catalogue_load.hpp"

namespace {

using namespace quillmoor;

// Runs the walk to its end and keeps each chunk in the order the callback received it, so the
// whole tree sits in memory and the benchmarks below can replay that order without walking again.
// A failed walk throws instead of returning a partial list.
std::vector<std::vector<models::file_entry::FileEntry>> walked_chunks() {
    std::vector<std::vector<models::file_entry::FileEntry>> chunks;
    indexer::walker::DirectoryWalker walker({}, false);
    auto walked = walker.walk_chunked(
        bench::index_bench_tree().string(), indexer::walker::CHUNK_SIZE,
        [&](std::vector<models::file_entry::FileEntry> chunk) -> std::expected<void, std::string> {
            chunks.push_back(std::move(chunk));
            return {};
        },
        [] { return false; });
    if (!walked) throw std::runtime_error(walked.error());
    return chunks;
}

// Flattens the chunks without reordering them. A missing extension becomes an empty string, and
// the parent is the path up to its last slash: "/t/d1/a" gives "/t/d1".
std::vector<bench::RawRow> raw_rows(const std::vector<std::vector<models::file_entry::FileEntry>>& chunks) {
    std::vector<bench::RawRow> rows;
    for (const auto& chunk : chunks)
        for (const auto& e : chunk)
            rows.push_back({e.name, e.extension.value_or(""), e.path, e.path.substr(0, e.path.rfind('/'))});
    return rows;
}

void BM_index_breakdown_raw_walk_order(benchmark::State& state) {
    auto rows = raw_rows(walked_chunks());
    // Argument 1 sorts by path within each block of 1000 rows, not across the whole list: 2500
    // rows are sorted as 0-999, 1000-1999 and 2000-2499, the last cut short by std::min. The sort
    // comes before the timed loop, so its cost is not measured.
    if (state.range(0)) {
        for (std::size_t at = 0; at < rows.size(); at += 1000)
            std::sort(rows.begin() + at, rows.begin() + std::min(rows.size(), at + 1000),
                      [](const auto& a, const auto& b) { return a.path < b.path; });
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto db = bench::fresh_catalogue("breakdown");
        state.ResumeTiming();
        bench::raw_load(db, 1, rows);
    }
}
BENCHMARK(BM_index_breakdown_raw_walk_order)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_index_breakdown_chunk_writes(benchmark::State& state) {
    auto chunks = walked_chunks();
    for (auto _ : state) {
        state.PauseTiming();
        auto db = bench::fresh_catalogue("breakdown");
        state.ResumeTiming();
        // One call per walked chunk, so the walker's chunk size decides how many rows each write
        // gets.
        for (const auto& chunk : chunks)
            if (!persistence::files::insert_files_into_db(db, 1, chunk, 1)) state.SkipWithError("insert failed");
    }
}
BENCHMARK(BM_index_breakdown_chunk_writes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
