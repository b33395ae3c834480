// Listing a large tar.xz and a 100,000-member zip with our lister, beside
// bsdtar -tf of the same files in the same run, and indexing that zip into a
// catalogue with the longest time another writer waited for the writer lock.
// The archives are written once below the private temporary folder and kept
// for later runs.
// Run by hand: quillmoor_bench --benchmark_filter=archive
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "archives/listing.hpp"
#include "archives/member_indexing.hpp"
#include "index_bench_support.hpp"
#include "persistence/db/database.hpp"
#include "persistence/schema/index_names.hpp"
#include "platform/private_temp.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t TAR_MEMBERS = 16'384;
// The member count is part of the kept file's name, the member size is not: after a change here an
// existing tar.xz is reused until it is deleted by hand.
constexpr std::size_t TAR_MEMBER_BYTES = 64 * 1024; // 16384 x 64 KiB = 1 GiB
constexpr std::size_t ZIP_MEMBERS = 100'000;

// Falls back to the system's temporary folder when there is no private one. A folder that already
// exists keeps its contents.
fs::path bench_dir() {
    auto base = quillmoor::platform::private_temp_dir();
    fs::path dir = (base ? *base : fs::temp_directory_path()) / "bench-archives";
    fs::create_directories(dir);
    return dir;
}

// Words from a fixed generator: compresses about as well as source text.
std::string text_like(std::size_t bytes, std::uint32_t seed) {
    // The 13 entries must match the modulo below: with fewer the index would run past the array,
    // with more the last ones would not be picked.
    static const char* WORDS[] = {"archive ", "member ", "catalogue ", "folder ", "index ",  "quill ", "moor ",
                                  "listing ", "stream ", "chunk ",     "reader ", "writer ", "\n"};
    std::string text;
    text.reserve(bytes);
    while (text.size() < bytes) {
        // Unsigned arithmetic wraps at 32 bits, and the word comes from the upper half because the
        // low bits of such a generator repeat after short periods. From seed 0 the state becomes
        // 1013904223, its upper half is 15470, and 15470 % 13 = 0 picks "archive ".
        seed = seed * 1664525u + 1013904223u;
        text += WORDS[(seed >> 16) % 13];
    }
    // The last word may overshoot, so it is cut to give exactly the size asked for.
    text.resize(bytes);
    return text;
}

// Writes `members` members of `bytes` each with an open libarchive writer.
void write_members(archive* a, const fs::path& file, std::size_t members, std::size_t bytes) {
    // Written under another name and renamed at the end: a run that is interrupted leaves only the
    // .partial file, which the exists checks below do not take for a finished archive.
    fs::path partial = file.string() + ".partial";
    archive_write_open_filename(a, partial.c_str());
    for (std::size_t i = 0; i < members; ++i) {
        // The member's number is the seed, so members differ from each other yet come out the same
        // in every run.
        std::string data = text_like(bytes, static_cast<std::uint32_t>(i));
        archive_entry* e = archive_entry_new();
        // A thousand members to a folder: number 16383 becomes d016/member16383.txt. No entries
        // are written for the folders themselves, so the archive holds exactly `members` entries.
        archive_entry_copy_pathname(e, fmt::format("d{:03}/member{:05}.txt", i / 1000, i).c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        // The size must be set before the header goes out, since a tar header carries it ahead of
        // the data.
        archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
        archive_write_header(a, e);
        archive_write_data(a, data.data(), data.size());
        archive_entry_free(e);
    }
    // Closing writes the end of the archive, so it must come before the rename. The handle is
    // freed here, and callers must not use it afterwards.
    archive_write_close(a);
    archive_write_free(a);
    fs::rename(partial, file);
}

void write_tar_xz(const fs::path& file) {
    archive* a = archive_write_new();
    archive_write_add_filter_xz(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_set_options(a, "xz:compression-level=1,xz:threads=4");
    write_members(a, file, TAR_MEMBERS, TAR_MEMBER_BYTES);
}

void write_zip(const fs::path& file) {
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    write_members(a, file, ZIP_MEMBERS, 200);
}

// Made on first use and then fixed for the process. The benchmarks call this while passing
// arguments, before their timing loop starts, so writing the archive is not measured.
const fs::path& large_tar_xz() {
    static const fs::path file = [] {
        fs::path path = bench_dir() / fmt::format("large-{}.tar.xz", TAR_MEMBERS);
        if (!fs::exists(path)) write_tar_xz(path);
        return path;
    }();
    return file;
}

const fs::path& many_member_zip() {
    static const fs::path file = [] {
        fs::path path = bench_dir() / fmt::format("many-{}.zip", ZIP_MEMBERS);
        if (!fs::exists(path)) write_zip(path);
        return path;
    }();
    return file;
}

void list_with_bsdtar(benchmark::State& state, const fs::path& file, std::size_t members) {
    if (std::system("command -v bsdtar > /dev/null 2>&1") != 0) {
        state.SkipWithError("bsdtar is not installed");
        return;
    }
    std::string command = fmt::format("bsdtar -tf '{}' > /dev/null", file.string());
    // Each pass starts a shell and bsdtar anew, and the reference time includes both starts.
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("bsdtar failed");
    state.SetItemsProcessed(state.iterations() * members);
}

void list_ourselves(benchmark::State& state, const fs::path& file, std::size_t members) {
    for (auto _ : state) {
        auto listed = quillmoor::archives::list_archive_contents(file.string());
        // Checking the count keeps a listing that stopped early from passing as a fast one.
        if (!listed || listed->size() != members) state.SkipWithError("listing failed");
        benchmark::DoNotOptimize(listed);
    }
    state.SetItemsProcessed(state.iterations() * members);
}

// A fresh catalogue with the name indexes in place, holding one source and
// the zip's own row (id 1).
quillmoor::persistence::store::Database catalogue_with_archive(const fs::path& dir) {
    namespace names = quillmoor::persistence::index_names;
    // Rows and log files of the previous iteration go too, so each indexing run starts from the
    // same state.
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto db = quillmoor::persistence::store::Database::open(dir / "quillmoor.db");
    if (!db) throw std::runtime_error(db.error().display());
    auto ready =
        db->with_connection_mut([](quillmoor::persistence::Connection& c) -> quillmoor::persistence::DbResult<void> {
            // Both indexes exist before the first row, so the timed writes also pay for keeping
            // them up to date.
            for (auto sql : {names::CREATE_FILES_SOURCE_TOP_NAME, names::CREATE_FILES_SOURCE_PARENT_NAME})
                TRY(c.execute_batch(sql));
            // The source comes first because the file row refers to it. Both ids are fixed at 1,
            // the values BM_archive_index_zip passes on.
            TRY(c.execute("INSERT INTO sources (id, type, name, path, created_at) VALUES (1, 'local', 'b', '/', 0)"));
            TRY(c.execute(
                "INSERT INTO files (id, source_id, name, path, size, modified_at) VALUES (1, 1, 'z.zip', ?1, 0, 0)",
                many_member_zip().string()));
            return {};
        });
    if (!ready) throw std::runtime_error(ready.error().display());
    return std::move(*db);
}

void BM_archive_list_tar_xz(benchmark::State& state) { list_ourselves(state, large_tar_xz(), TAR_MEMBERS); }
BENCHMARK(BM_archive_list_tar_xz)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_archive_list_tar_xz_reference_bsdtar(benchmark::State& state) {
    list_with_bsdtar(state, large_tar_xz(), TAR_MEMBERS);
}
// Real time is needed here: the work happens in a child process, which this thread's CPU time
// would miss.
BENCHMARK(BM_archive_list_tar_xz_reference_bsdtar)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_archive_list_zip(benchmark::State& state) { list_ourselves(state, many_member_zip(), ZIP_MEMBERS); }
BENCHMARK(BM_archive_list_zip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_archive_list_zip_reference_bsdtar(benchmark::State& state) {
    list_with_bsdtar(state, many_member_zip(), ZIP_MEMBERS);
}
BENCHMARK(BM_archive_list_zip_reference_bsdtar)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Listing plus the catalogue writes; a probe thread takes the writer lock
// throughout, as commands would.
void BM_archive_index_zip(benchmark::State& state) {
    std::chrono::microseconds longest{0};
    for (auto _ : state) {
        // Building the catalogue and starting the probe come before the clock is read, so neither
        // counts.
        auto db = catalogue_with_archive(bench_dir() / "index-catalogue");
        quillmoor::bench::WriterLockProbe probe(db);
        auto start = std::chrono::steady_clock::now();
        auto indexed = quillmoor::archives::index_archive_contents(db, 1, 1, many_member_zip().string());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!indexed || *indexed != ZIP_MEMBERS) state.SkipWithError("indexing failed");
        longest = std::max(longest, probe.longest_wait());
    }
    // The worst wait over all iterations, not a mean, turned from microseconds into milliseconds:
    // 12500 becomes 12.5.
    state.counters["longest_lock_ms"] = static_cast<double>(longest.count()) / 1000.0;
    state.SetItemsProcessed(state.iterations() * ZIP_MEMBERS);
}
BENCHMARK(BM_archive_index_zip)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
