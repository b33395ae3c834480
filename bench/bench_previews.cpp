// Previews and thumbnails of large files. The spreadsheet preview runs in a
// child process so its peak memory can be read on its own; each thumbnail
// run of vistrel sits beside the reference tool on the same file.
// Run by hand: quillmoor_bench --benchmark_filter=preview
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/child_process.hpp"
#include "platform/private_temp.hpp"
#include "preview_fixtures.hpp"
#include "previews/sheets/spreadsheet_preview.hpp"

namespace {

using namespace std::chrono_literals;
namespace child = quillmoor::platform::child;

// Measures what two kinds of preview cost, with all the heavy work done outside the benchmark
// process. The spreadsheet case forks, lets the child build the preview and exit with a verdict,
// then reads the child's peak memory as it is reaped. The thumbnail cases only assemble a command
// line, and one shared loop launches it and stops at the first failed run. Fixtures are obtained
// before the timed loops, so making them is not part of the figures.
constexpr std::uint64_t XLSX_BYTES = 50ull << 20;
// Passed to our tool and to both reference tools, so each pair scales to the same size.
constexpr int THUMBNAIL_EDGE = 256;

std::string output_path(const char* name) {
    // Falls back to the system's temporary folder when no private one is available.
    auto base = quillmoor::platform::private_temp_dir();
    return ((base ? *base : std::filesystem::temp_directory_path()) / name).string();
}

// Runs the preview in a forked child; answers the child's peak RSS in KiB, or -1.
long preview_in_child(const std::string& path) {
    pid_t pid = ::fork();
    if (pid == 0) {
        auto grid = quillmoor::previews::sheets::spreadsheet_preview_blocking(path, std::nullopt, std::nullopt);
        // Leaves without running exit handlers or static destructors, which belong to the parent's
        // copy of the process. Anything but exactly 100 rows counts as failure.
        std::_Exit(grid && grid->rows.size() == 100 ? 0 : 1);
    }
    int status = 0;
    struct rusage usage {};
    // Reaps this one child and takes its own usage, where RUSAGE_CHILDREN would mix in earlier
    // children. A child killed by a signal fails the WIFEXITED test.
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

void BM_preview_xlsx_first_sheet(benchmark::State& state) {
    auto path = quillmoor::bench::large_xlsx(XLSX_BYTES);
    long peak = 0;
    for (auto _ : state) {
        long rss = preview_in_child(path);
        if (rss < 0) return state.SkipWithError("the preview failed");
        // Keeps the worst iteration, not the average.
        peak = std::max(peak, rss);
    }
    state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
    // KiB to MiB: a peak of 204800 is reported as 200.
    state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024;
}
// Wall time, since this process's CPU time would leave out the child's work.
BENCHMARK(BM_preview_xlsx_first_sheet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void run_tool(benchmark::State& state, const std::string& program, const std::vector<std::string>& args) {
    // A missing tool skips its case with a message, and the other benchmarks still run.
    if (::access(program.c_str(), X_OK) != 0) return state.SkipWithError((program + " is not installed").c_str());
    for (auto _ : state) {
        auto run = child::run_child(program, args, 120s);
        // The result is tested before it is read, and the message comes from the tool's error
        // output or, without a result, from the launch error.
        if (!run || run->ending != child::Ending::Exited || run->code != 0)
            return state.SkipWithError((program + " failed: " + (run ? run->errors : run.error().message)).c_str());
    }
}

void BM_preview_thumbnail_jpeg_24mp(benchmark::State& state) {
    run_tool(state, QM_VISTREL_PATH,
             {quillmoor::bench::large_jpeg(6000, 4000), output_path("bench-jpeg.png"), std::to_string(THUMBNAIL_EDGE)});
}
void BM_preview_thumbnail_jpeg_24mp_reference(benchmark::State& state) {
    run_tool(state, "/usr/bin/gdk-pixbuf-thumbnailer",
             {"-s", std::to_string(THUMBNAIL_EDGE), quillmoor::bench::large_jpeg(6000, 4000),
              output_path("bench-jpeg-ref.png")});
}
void BM_preview_thumbnail_pdf_100_pages(benchmark::State& state) {
    run_tool(state, QM_VISTREL_PATH,
             {quillmoor::bench::long_pdf(100), output_path("bench-pdf.png"), std::to_string(THUMBNAIL_EDGE)});
}
void BM_preview_thumbnail_pdf_100_pages_reference(benchmark::State& state) {
    // With -singlefile pdftoppm renders one page and adds only the extension to the name, so the
    // output path is given without ".png".
    run_tool(state, "/usr/bin/pdftoppm",
             {"-singlefile", "-scale-to", std::to_string(THUMBNAIL_EDGE), "-png", quillmoor::bench::long_pdf(100),
              output_path("bench-pdf-ref")});
}
BENCHMARK(BM_preview_thumbnail_jpeg_24mp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_preview_thumbnail_jpeg_24mp_reference)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_preview_thumbnail_pdf_100_pages)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_preview_thumbnail_pdf_100_pages_reference)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace
