// Walking a generated tree of empty files: the parallel walker with its
// per-file metadata read, beside bfs doing the same walk with stat on.
// Run by hand: quillmoor_bench --benchmark_filter=walk
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "indexer/walker/walker.hpp"
#include "platform/private_temp.hpp"
#include "support/dirs.hpp"

namespace {

constexpr std::size_t FOLDERS = 100;
constexpr std::size_t FILES_PER_FOLDER = 1000;

// Built once per process below the private temporary folder, which goes with the run.
const std::filesystem::path& bench_tree() {
    static const std::filesystem::path root = [] {
        auto base = quillmoor::platform::private_temp_dir();
        auto dir = (base ? *base : std::filesystem::temp_directory_path()) / "bench-walk-tree";
        std::filesystem::remove_all(dir);
        for (std::size_t d = 0; d < FOLDERS; ++d) {
            auto folder = dir / fmt::format("d{:03}", d);
            std::filesystem::create_directories(folder);
            for (std::size_t f = 0; f < FILES_PER_FOLDER; ++f) std::ofstream(folder / fmt::format("file{:04}.txt", f));
        }
        return dir;
    }();
    return root;
}

void BM_walk_chunked(benchmark::State& state) {
    const auto& root = bench_tree();
    for (auto _ : state) {
        quillmoor::indexer::walker::DirectoryWalker walker({}, false);
        std::size_t files = 0;
        auto handler =
            [&](std::vector<quillmoor::indexer::walker::FileEntry> chunk) -> std::expected<void, std::string> {
            files += chunk.size();
            return {};
        };
        auto outcome =
            walker.walk_chunked(root.string(), quillmoor::indexer::walker::CHUNK_SIZE, handler, [] { return false; });
        benchmark::DoNotOptimize(outcome);
        if (files != FOLDERS * FILES_PER_FOLDER) state.SkipWithError("walk missed files");
    }
    state.SetItemsProcessed(state.iterations() * FOLDERS * FILES_PER_FOLDER);
}
BENCHMARK(BM_walk_chunked)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_walk_reference_bfs(benchmark::State& state) {
    if (std::system("command -v bfs > /dev/null 2>&1") != 0) {
        state.SkipWithError("bfs is not installed");
        return;
    }
    // -size forces a stat of every file, as the walker does.
    std::string command = fmt::format("bfs '{}' -type f -size -1k > /dev/null", bench_tree().string());
    for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
    state.SetItemsProcessed(state.iterations() * FOLDERS * FILES_PER_FOLDER);
}
BENCHMARK(BM_walk_reference_bfs)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
