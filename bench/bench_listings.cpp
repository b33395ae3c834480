// Folder listings, folder sizes and a filtered listing on a catalogue of one
// million file rows, in the indexed plan (deferred indexes built) and the
// path-prefix plan (before them), each beside the same SQL run by the sqlite3
// shell in the same run.
//
// The catalogue: source 1 at /b with /b/big (10,000 files), /b/small (20
// files) and 200 folders /b/t0../b/t199 of 50 subfolders with 99 files each.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/file.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/listings/folder_listing.hpp"
#include "persistence/listings/folder_sizes.hpp"
#include "persistence/listings/listing_sql.hpp"
#include "persistence/schema/index_names.hpp"
#include "persistence/scopes/filtered_reads.hpp"

namespace {

namespace listings = quillmoor::persistence::listings;
namespace scopes = quillmoor::persistence::scopes;
using listings::ListingPlan;
using quillmoor::persistence::Connection;
using quillmoor::persistence::SqlParam;
using quillmoor::persistence::store::Database;

// Integer division spreads the last insert of files over the tree: 990,000 rows over 200 folders
// is 4950 each, or 99 for each of its 50 subfolders. Row i = 12345 gives 12345 / 4950 = 2 and
// (12345 / 99) % 50 = 124 % 50 = 24, so it lands in /b/t2/s24. path and parent_path repeat the
// same arithmetic and must change together, as must the folders inserted below, or files would sit
// in folders that have no row.
constexpr const char* MILLION_FILES = R"sql(
INSERT INTO sources (id, type, name, path, created_at) VALUES (1, 'local', 'bench', '/b', 0);
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 9999)
INSERT INTO files (source_id, name, extension, path, size, modified_at, parent_path)
SELECT 1, 'file' || i || '.txt', 'txt', '/b/big/file' || i || '.txt', i, i, '/b/big' FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19)
INSERT INTO files (source_id, name, extension, path, size, modified_at, parent_path)
SELECT 1, 'file' || i || '.txt', 'txt', '/b/small/file' || i || '.txt', i, i, '/b/small' FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 989999)
INSERT INTO files (source_id, name, extension, path, size, modified_at, parent_path)
SELECT 1, 'file' || i || '.txt', 'txt',
       '/b/t' || (i / 4950) || '/s' || ((i / 99) % 50) || '/file' || i || '.txt', i, i,
       '/b/t' || (i / 4950) || '/s' || ((i / 99) % 50) FROM n;
INSERT INTO folders (source_id, path, name, created_at, parent_path) VALUES
    (1, '/b/big', 'big', 0, '/b'), (1, '/b/small', 'small', 0, '/b');
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 199)
INSERT INTO folders (source_id, path, name, created_at, parent_path) SELECT 1, '/b/t' || i, 't' || i, 0, '/b' FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 9999)
INSERT INTO folders (source_id, path, name, created_at, parent_path)
SELECT 1, '/b/t' || (i / 50) || '/s' || (i % 50), 's' || (i % 50), 0, '/b/t' || (i / 50) FROM n;
UPDATE sources SET file_count = 1000000 WHERE id = 1;
)sql";

// The static's initializer runs once, so both catalogues and each shell script share one directory
// per process. mkdtemp replaces the X's in the buffer it is given, which is why the pattern is a
// mutable string and is read only after the call.
std::filesystem::path bench_dir() {
    static std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "qmbench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }();
    return dir;
}

// Ends the process instead of skipping one benchmark, since the catalogues are shared by the
// benchmarks that follow.
void must(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "bench set-up failed: %s\n", what);
    std::abort();
}

// All rows go in under one transaction, so a failed insert leaves no half-filled catalogue and
// SQLite does not commit per statement. No deferred index is created here: this database serves
// the path-prefix plan.
Database filled_catalogue() {
    auto db = Database::open(bench_dir() / "prefix.db");
    must(db.has_value(), "open");
    must(db->with_connection_mut([](Connection& c) {
               return quillmoor::persistence::in_transaction(
                   c, [](Connection& t) { return t.execute_batch(MILLION_FILES); });
           }).has_value(),
         "fill");
    // *db is not a plain local name, so without the move the return would copy.
    return std::move(*db);
}

// A copy of the filled catalogue with the deferred indexes built.
Database indexed_copy(const Database& filled) {
    auto path = bench_dir() / "indexed.db";
    // VACUUM INTO refuses a target file that already holds data, which the fresh directory rules
    // out. It leaves the source database as it was, so the path-prefix catalogue stays without the
    // indexes.
    must(filled.with_connection_mut([&](Connection& c) { return c.execute("VACUUM INTO ?1", path.string()); })
             .has_value(),
         "copy");
    auto db = Database::open(path);
    must(db.has_value(), "open copy");
    namespace names = quillmoor::persistence::index_names;
    must(db->with_connection_mut([](Connection& c) {
               // ANALYZE comes last so that the statistics it gathers for the query planner cover
               // the two new indexes.
               return c.execute_batch(fmt::format("{}; {}; ANALYZE;", names::CREATE_FILES_SOURCE_PARENT_NAME,
                                                  names::CREATE_FOLDERS_SOURCE_PARENT_NAME));
           }).has_value(),
         "index");
    return std::move(*db);
}

// Built on first use and kept until the process ends. Asking for the indexed catalogue builds the
// prefix one too, as its source. The first call is slow, so callers make it before their timing
// loop.
Database& catalogue(ListingPlan plan) {
    static Database prefix = filled_catalogue();
    if (plan == ListingPlan::PathPrefix) return prefix;
    static Database indexed = indexed_copy(prefix);
    return indexed;
}

ListingPlan plan_of(const benchmark::State& state) {
    return state.range(0) == 0 ? ListingPlan::Indexed : ListingPlan::PathPrefix;
}

// Needs a benchmark registered with two arguments; any second value other than 10000 selects the
// small folder.
const char* folder_of(const benchmark::State& state) { return state.range(1) == 10000 ? "/b/big" : "/b/small"; }

// These folders hold no files directly: each one's 4950 files lie a level down, so a size has to
// be summed over descendants.
std::vector<std::string> size_folders() {
    std::vector<std::string> out;
    for (int i = 0; i < 200; ++i) out.push_back(fmt::format("/b/t{}", i));
    return out;
}

quillmoor::models::scope::FilterCriteria name_query_filter() {
    quillmoor::models::scope::FilterCriteria filters;
    filters.search_text = "file12345 OR (report AND NOT draft)";
    return filters;
}

// ---- the sqlite3 shell as the reference -----------------------------------

std::string literal(const SqlParam& param) {
    // Doubling the quote is SQL's own escape: it's becomes 'it''s'. An alternative that is neither
    // integer nor string is written as NULL.
    if (auto* i = std::get_if<std::int64_t>(&param)) return std::to_string(*i);
    if (auto* s = std::get_if<std::string>(&param)) {
        std::string quoted = "'";
        for (char c : *s) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        return quoted + "'";
    }
    return "NULL";
}

// The statement with its parameters written in, for the shell only; the
// texts hold no '?' inside quotes.
std::string inlined(const std::string& sql, const std::vector<SqlParam>& params) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        if (sql[i] != '?') {
            out += sql[i];
            continue;
        }
        std::size_t digits = i + 1;
        while (digits < sql.size() && std::isdigit(static_cast<unsigned char>(sql[digits]))) ++digits;
        // Numbered parameters count from 1 and the vector from 0, so ?2 reads params[1]. A bare ?
        // takes the next entry of its own count, which numbered ones do not advance. at() throws
        // if the statement names more parameters than were given.
        std::size_t index = digits > i + 1 ? std::stoul(sql.substr(i + 1, digits - i - 1)) - 1 : next++;
        out += literal(params.at(index));
        // Leaves i on the parameter's last character, as the loop's own increment then steps past
        // it.
        i = digits - 1;
    }
    return out;
}

double run_shell(const std::filesystem::path& db, const std::string& script) {
    auto file = bench_dir() / "script.sql";
    // The temporary stream is flushed and closed at the end of this statement, before the shell
    // reads the file. A negative cache_size is in KiB, so this is 64 MiB, and the mmap limit is
    // 256 MiB.
    std::ofstream(file) << "PRAGMA cache_size = -65536; PRAGMA mmap_size = 268435456;\n" << script;
    auto command = fmt::format("sqlite3 -batch '{}' < '{}' > /dev/null", db.string(), file.string());
    // The clock starts after the script is written, so the result, in seconds, covers the shell
    // process from start to exit.
    auto start = std::chrono::steady_clock::now();
    must(std::system(command.c_str()) == 0, "sqlite3 shell");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Shell time of `script` run `repeat` times in one process, less the time of
// the shell starting and opening the catalogue.
void time_in_shell(benchmark::State& state, ListingPlan plan, const std::string& script, int repeat) {
    auto path = catalogue(plan).path();
    std::string repeated;
    // Plain concatenation, so a script has to end its last statement with a semicolon.
    for (int i = 0; i < repeat; ++i) repeated += script;
    double start_up = run_shell(path, "SELECT 1;\n");
    for (auto _ : state) {
        // With a start-up of 0.05 s, a run of 2.05 s and repeat 20, the reported time is 2.0 / 20
        // = 0.1 s. Start-up is measured once and varies between runs, so a very short script could
        // come out negative; the clamp keeps that at zero.
        double elapsed = run_shell(path, repeated) - start_up;
        state.SetIterationTime(std::max(elapsed, 0.0) / repeat);
    }
}

// Builds its SQL with the listings functions themselves, so the shell runs their statements and
// not a hand-written likeness: first the folder's files, then its subfolders.
std::string listing_script(ListingPlan plan, const char* folder_path) {
    auto folder = listings::listed_folder(folder_path, "local");
    auto filter = scopes::build_where_conditions({}, false);
    auto files = listings::files_statement(plan, 1, folder, *filter, quillmoor::models::SortColumn::Name,
                                           quillmoor::models::SortDirection::Asc);
    auto query =
        plan == ListingPlan::Indexed ? listings::SubfolderQuery::ParentIndex : listings::SubfolderQuery::PathRange;
    auto folders = listings::subfolders_statement(query, 1, folder, *filter);
    return inlined(files.sql, files.params) + ";\n" + inlined(folders.sql, folders.params) + ";\n";
}

// ---- the benchmarks --------------------------------------------------------

void BM_FolderContents(benchmark::State& state) {
    auto& db = catalogue(plan_of(state));
    for (auto _ : state) {
        auto listed = quillmoor::commands::file::folder_contents_read(db, 1, folder_of(state), {}, {}, {}, {}, {}, {});
        if (!listed) state.SkipWithError(listed.error().c_str());
        benchmark::DoNotOptimize(listed);
    }
}
BENCHMARK(BM_FolderContents)
    ->ArgNames({"pathprefix", "children"})
    ->Args({0, 10000})
    ->Args({1, 10000})
    ->Args({0, 20})
    ->Args({1, 20})
    ->Unit(benchmark::kMicrosecond);

void BM_FolderContentsShell(benchmark::State& state) {
    auto plan = plan_of(state);
    // The small folder is repeated ten times as often, so that its short listing is not lost
    // beside the shell's start-up.
    time_in_shell(state, plan, listing_script(plan, folder_of(state)), state.range(1) == 10000 ? 20 : 200);
}
// Manual time is required because time_in_shell reports through SetIterationTime. Three iterations
// mean three shell runs, each holding all the repeats.
BENCHMARK(BM_FolderContentsShell)
    ->ArgNames({"pathprefix", "children"})
    ->Args({0, 10000})
    ->Args({1, 10000})
    ->Args({0, 20})
    ->Args({1, 20})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMicrosecond);

void BM_FolderSizes200(benchmark::State& state) {
    auto& db = catalogue(plan_of(state));
    auto folders = size_folders();
    for (auto _ : state) {
        // One call takes all 200 folders, whereas the shell version below runs one statement per
        // folder.
        auto sizes = listings::folder_sizes_read(db, 1, folders, {});
        if (!sizes) state.SkipWithError(sizes.error().c_str());
        benchmark::DoNotOptimize(sizes);
    }
}
BENCHMARK(BM_FolderSizes200)->ArgNames({"pathprefix"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FolderSizes200Shell(benchmark::State& state) {
    auto plan = plan_of(state);
    std::string script;
    for (const auto& path : size_folders()) {
        auto folder = listings::ListedFolder{path, false};
        script += inlined(std::string(listings::folder_size_sql(plan, false)),
                          listings::folder_size_params(plan, 1, folder)) +
                  ";\n";
    }
    // Each run holds 400 statements, and dividing by 2 gives the time for one pass over the 200
    // folders, the same unit as BM_FolderSizes200.
    time_in_shell(state, plan, script, 2);
}
BENCHMARK(BM_FolderSizes200Shell)
    ->ArgNames({"pathprefix"})
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_FilteredNameQuery(benchmark::State& state) {
    auto& db = catalogue(ListingPlan::Indexed);
    // Built once outside the loop, so the timing covers reading the first 100 matches and not
    // turning the search text into SQL.
    auto sql = scopes::build_filter_query(name_query_filter(), 100, 0, quillmoor::models::SortColumn::Name,
                                          quillmoor::models::SortDirection::Asc, false);
    for (auto _ : state) {
        auto files = db.with_connection([&](Connection& c) { return scopes::read_filtered_files(c, *sql); });
        if (!files) state.SkipWithError("filtered read failed");
        benchmark::DoNotOptimize(files);
    }
}
BENCHMARK(BM_FilteredNameQuery)->Unit(benchmark::kMillisecond);

void BM_FilteredNameQueryShell(benchmark::State& state) {
    auto sql = scopes::build_filter_query(name_query_filter(), 100, 0, quillmoor::models::SortColumn::Name,
                                          quillmoor::models::SortDirection::Asc, false);
    // Uses the same filter, limit and order as BM_FilteredNameQuery; a change to one has to be
    // made in both for the figures to stay comparable.
    time_in_shell(state, ListingPlan::Indexed, inlined(sql->sql, sql->params) + ";\n", 3);
}
BENCHMARK(BM_FilteredNameQueryShell)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
