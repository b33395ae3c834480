// Pages of a source's flat file list ("get_files") and the first page of the
// MCP files search, on a catalogue made by the program's own first index with
// hidden files (see indexed_file_catalogue): the first page, a page halfway
// down and the last, in each order and with or without hidden files; a cold
// jump (nothing read of the list before it) and a scrollbar drag (pages all
// over the list, one after another).
#include <benchmark/benchmark.h>

#include <chrono>

#include "million_catalogue.hpp"
#include "persistence/listings/file_page_positions.hpp"
#include "persistence/listings/file_pages.hpp"
#include "persistence/scopes/filtered_reads.hpp"

namespace {

namespace listings = quillmoor::persistence::listings;
namespace scopes = quillmoor::persistence::scopes;
using quillmoor::models::SortColumn;
using quillmoor::models::SortDirection;
using quillmoor::persistence::Connection;
using quillmoor::persistence::store::Database;

constexpr std::uint64_t PAGE = 200;

Database& catalogue() { return quillmoor::bench::indexed_file_catalogue(); }

std::uint64_t listed_rows(bool hidden) {
    static std::uint64_t counts[2] = {0, 0};
    auto& count = counts[hidden ? 1 : 0];
    if (count == 0)
        count = *catalogue().with_connection([&](Connection& c) { return listings::read_file_count(c, 1, hidden); });
    return count;
}

listings::FilePageRequest request_of(const benchmark::State& state, std::uint64_t offset) {
    return listings::FilePageRequest{.source_id = 1,
                                     .limit = PAGE,
                                     .offset = offset,
                                     .sort_by = static_cast<SortColumn>(state.range(0)),
                                     .sort_dir = state.range(1) == 0 ? SortDirection::Asc : SortDirection::Desc,
                                     .show_hidden = state.range(2) != 0};
}

// Where the page starts: 0 the first page, 1 halfway down, 2 the last.
std::uint64_t offset_of(const benchmark::State& state) {
    auto rows = listed_rows(state.range(2) != 0);
    if (state.range(3) == 0) return 0;
    if (state.range(3) == 1) return rows / 2;
    return rows > PAGE ? rows - PAGE : 0;
}

bool read_page(const listings::FilePageRequest& request) {
    auto& db = catalogue();
    auto mark = db.change_mark();
    auto rows = db.with_connection([&](Connection& c) { return listings::read_file_page_resuming(c, request, mark); });
    benchmark::DoNotOptimize(rows);
    return rows && rows->size() == std::min<std::uint64_t>(PAGE, listed_rows(request.show_hidden) - request.offset);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A page read again and again (the list's positions kept between reads), with
// the first read of it, before anything of the list was read, as a counter.
void BM_FilePage(benchmark::State& state) {
    auto request = request_of(state, offset_of(state));
    listings::forget_file_page_ends();
    auto start = std::chrono::steady_clock::now();
    if (!read_page(request)) state.SkipWithError("page read failed");
    state.counters["cold_ms"] = seconds_since(start) * 1000.0;
    for (auto _ : state)
        if (!read_page(request)) state.SkipWithError("page read failed");
}
BENCHMARK(BM_FilePage)
    ->ArgNames({"sort", "desc", "hidden", "at"})
    ->ArgsProduct({{0}, {0, 1}, {0, 1}, {0, 1, 2}})
    ->ArgsProduct({{1, 2}, {0, 1}, {0, 1}, {0, 1}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// Forty pages spread over the list in a scattered order, as a dragged
// scrollbar asks for them; the time is one page's on average, the first
// pass (nothing of the list read before it) a counter.
void BM_FilePageDrag(benchmark::State& state) {
    auto rows = listed_rows(state.range(2) != 0);
    std::vector<std::uint64_t> offsets;
    for (std::uint64_t i = 0; i < 40; ++i) offsets.push_back((i * 17 % 40) * (rows - PAGE) / 39);
    auto pass = [&] {
        for (auto offset : offsets)
            if (!read_page(request_of(state, offset))) state.SkipWithError("page read failed");
    };
    listings::forget_file_page_ends();
    auto start = std::chrono::steady_clock::now();
    pass();
    state.counters["cold_pass_ms_per_page"] = seconds_since(start) * 1000.0 / 40.0;
    for (auto _ : state) {
        auto begun = std::chrono::steady_clock::now();
        pass();
        state.SetIterationTime(seconds_since(begun) / 40.0);
    }
}
BENCHMARK(BM_FilePageDrag)
    ->ArgNames({"sort", "desc", "hidden"})
    ->ArgsProduct({{0}, {0, 1}, {0, 1}})
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// The count as "get_file_count" reads it, the list's positions forgotten
// before each; then the drag's pages after it, with the count's positions.
void BM_FileCount(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        listings::forget_file_page_ends();
        auto mark = catalogue().change_mark();
        state.ResumeTiming();
        auto count = catalogue().with_connection([&](Connection& c) {
            return listings::read_file_count_keeping_positions(c, 1, state.range(0) != 0, mark);
        });
        if (!count || *count != listed_rows(state.range(0) != 0)) state.SkipWithError("count failed");
    }
}
BENCHMARK(BM_FileCount)->ArgNames({"hidden"})->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

// The count alone, beside it.
void BM_FileCountAlone(benchmark::State& state) {
    for (auto _ : state) {
        auto count = catalogue().with_connection(
            [&](Connection& c) { return listings::read_file_count(c, 1, state.range(0) != 0); });
        if (!count) state.SkipWithError("count failed");
    }
}
BENCHMARK(BM_FileCountAlone)->ArgNames({"hidden"})->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

// The drag's pages, each read once, right after the count of the list.
void BM_FilePageDragAfterCount(benchmark::State& state) {
    bool hidden = state.range(2) != 0;
    auto rows = listed_rows(hidden);
    for (auto _ : state) {
        listings::forget_file_page_ends();
        auto mark = catalogue().change_mark();
        (void)catalogue().with_connection(
            [&](Connection& c) { return listings::read_file_count_keeping_positions(c, 1, hidden, mark); });
        auto begun = std::chrono::steady_clock::now();
        for (std::uint64_t i = 0; i < 40; ++i)
            if (!read_page(request_of(state, (i * 17 % 40) * (rows - PAGE) / 39))) state.SkipWithError("page failed");
        state.SetIterationTime(seconds_since(begun) / 40.0);
    }
}
BENCHMARK(BM_FilePageDragAfterCount)
    ->ArgNames({"sort", "desc", "hidden"})
    ->ArgsProduct({{0}, {0, 1}, {0, 1}})
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// The MCP files search with no filter, by name: its first page and one
// halfway down.
void BM_SearchPage(benchmark::State& state) {
    bool hidden = state.range(0) != 0;
    std::uint64_t offset = state.range(1) == 0 ? 0 : listed_rows(hidden) / 2;
    for (auto _ : state) {
        auto where = scopes::build_where_conditions({}, hidden);
        auto files = catalogue().with_connection([&](Connection& c) {
            return scopes::read_filtered_files(c, *where, PAGE, offset, SortColumn::Name, SortDirection::Asc);
        });
        if (!files || files->size() != PAGE) state.SkipWithError("search page failed");
    }
}
BENCHMARK(BM_SearchPage)
    ->ArgNames({"hidden", "middle"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
