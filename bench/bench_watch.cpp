// Watching a large tree: the time to set up one watch per folder on a tree of
// 50,000 folders (beside bfs listing the same folders, the least any set-up
// must read), and the CPU the live watch uses while nothing changes.
// Run by hand: quillmoor_bench --benchmark_filter=watch_
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <sys/resource.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "indexer/watcher/folder_watcher.hpp"
#include "platform/private_temp.hpp"
#include "support/events.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t TOP_FOLDERS = 50;
constexpr std::size_t FOLDERS_PER_TOP = 1000;

class NullEmitter final : public quillmoor::events::EventEmitter {
public:
    std::expected<void, std::string> emit(std::string_view, const nlohmann::ordered_json&) override { return {}; }
};

const fs::path& folder_tree() {
    static const fs::path root = [] {
        auto base = quillmoor::platform::private_temp_dir();
        auto dir = (base ? *base : fs::temp_directory_path()) / "bench-watch-tree";
        fs::remove_all(dir);
        for (std::size_t t = 0; t < TOP_FOLDERS; ++t)
            for (std::size_t f = 0; f < FOLDERS_PER_TOP; ++f)
                fs::create_directories(dir / fmt::format("t{:02}", t) / fmt::format("f{:04}", f));
        return dir;
    }();
    return root;
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_watch_setup_50k_folders(benchmark::State& state) {
    const auto& root = folder_tree();
    std::size_t expected = TOP_FOLDERS * FOLDERS_PER_TOP + TOP_FOLDERS + 1;
    for (auto _ : state) {
        quillmoor::indexer::watcher::FolderWatcher watcher(std::make_shared<NullEmitter>());
        if (!watcher.watch_folder(1, root.string(), {}) || !watcher.wait_until_ready(1, 600s)) {
            state.SkipWithError("the watch did not start");
            return;
        }
        state.PauseTiming();
        watcher.unwatch_folder(1);
        state.ResumeTiming();
    }
    state.counters["folders"] = static_cast<double>(expected);
}
BENCHMARK(BM_watch_setup_50k_folders)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_watch_setup_reference_bfs(benchmark::State& state) {
    if (std::system("command -v bfs > /dev/null 2>&1") != 0) {
        state.SkipWithError("bfs is not installed");
        return;
    }
    std::string command = fmt::format("bfs '{}' -type d > /dev/null", folder_tree().string());
    for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
}
BENCHMARK(BM_watch_setup_reference_bfs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The whole process's CPU while it only holds the watch: the watch thread
// sleeps in poll without a time-out, so this should be nil.
void BM_watch_idle_cpu(benchmark::State& state) {
    quillmoor::indexer::watcher::FolderWatcher watcher(std::make_shared<NullEmitter>());
    if (!watcher.watch_folder(1, folder_tree().string(), {}) || !watcher.wait_until_ready(1, 600s)) {
        state.SkipWithError("the watch did not start");
        return;
    }
    double used = 0;
    for (auto _ : state) {
        double before = cpu_seconds();
        std::this_thread::sleep_for(2s);
        used += cpu_seconds() - before;
    }
    state.counters["cpu_ms_per_idle_s"] = used * 1000.0 / (2.0 * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_watch_idle_cpu)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
