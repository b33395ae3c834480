// Listing a large tar.xz with our lister, beside bsdtar -tf of the same file
// in the same run. The archive (1 GiB of text-like members) is written once
// below the private temporary folder and kept for later runs.
// Run by hand: quillmoor_bench --benchmark_filter=archive
#include <cstdlib>
#include <filesystem>
#include <string>

#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "archives/listing.hpp"
#include "platform/private_temp.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t TAR_MEMBERS = 16'384;
constexpr std::size_t TAR_MEMBER_BYTES = 64 * 1024; // 16384 x 64 KiB = 1 GiB

fs::path bench_dir() {
    auto base = quillmoor::platform::private_temp_dir();
    fs::path dir = (base ? *base : fs::temp_directory_path()) / "bench-archives";
    fs::create_directories(dir);
    return dir;
}

// Words from a fixed generator: compresses about as well as source text.
std::string text_like(std::size_t bytes, std::uint32_t seed) {
    static const char* WORDS[] = {"archive ", "member ", "catalogue ", "folder ", "index ",  "quill ", "moor ",
                                  "listing ", "stream ", "chunk ",     "reader ", "writer ", "\n"};
    std::string text;
    text.reserve(bytes);
    while (text.size() < bytes) {
        seed = seed * 1664525u + 1013904223u;
        text += WORDS[(seed >> 16) % 13];
    }
    text.resize(bytes);
    return text;
}

void write_tar_xz(const fs::path& file) {
    archive* a = archive_write_new();
    archive_write_add_filter_xz(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_set_options(a, "xz:compression-level=1,xz:threads=4");
    fs::path partial = file.string() + ".partial";
    archive_write_open_filename(a, partial.c_str());
    for (std::size_t i = 0; i < TAR_MEMBERS; ++i) {
        std::string data = text_like(TAR_MEMBER_BYTES, static_cast<std::uint32_t>(i));
        archive_entry* e = archive_entry_new();
        archive_entry_copy_pathname(e, fmt::format("d{:03}/member{:05}.txt", i / 1000, i).c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
        archive_write_header(a, e);
        archive_write_data(a, data.data(), data.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    fs::rename(partial, file);
}

const fs::path& large_tar_xz() {
    static const fs::path file = [] {
        fs::path path = bench_dir() / fmt::format("large-{}.tar.xz", TAR_MEMBERS);
        if (!fs::exists(path)) write_tar_xz(path);
        return path;
    }();
    return file;
}

void BM_archive_list_tar_xz(benchmark::State& state) {
    const auto& file = large_tar_xz();
    for (auto _ : state) {
        auto listed = quillmoor::archives::list_archive_contents(file.string());
        if (!listed || listed->size() != TAR_MEMBERS) state.SkipWithError("listing failed");
        benchmark::DoNotOptimize(listed);
    }
    state.SetItemsProcessed(state.iterations() * TAR_MEMBERS);
}
BENCHMARK(BM_archive_list_tar_xz)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_archive_list_tar_xz_reference_bsdtar(benchmark::State& state) {
    if (std::system("command -v bsdtar > /dev/null 2>&1") != 0) {
        state.SkipWithError("bsdtar is not installed");
        return;
    }
    std::string command = fmt::format("bsdtar -tf '{}' > /dev/null", large_tar_xz().string());
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("bsdtar failed");
    state.SetItemsProcessed(state.iterations() * TAR_MEMBERS);
}
BENCHMARK(BM_archive_list_tar_xz_reference_bsdtar)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
