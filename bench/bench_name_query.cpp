// Boolean name queries over a million varied file names, 100 rows by name:
// our read as it chooses its plan, then each plan forced (the scan sorting
// what matches, narrowed by the trigram name index where it can be, and the
// walks of the source-and-name index in name order), the plain scan without
// the name index, the sqlite3 shell running that statement on the same
// catalogue, and plocate (`plocate -d DB -i -b`) over a tree of the same
// names, all in the same run. BM_NameQuery also times plocate beside itself
// ("plocate_ms", "over_plocate"; the goal is at most 2). The set-up reports
// what building the name index costs. plocate comes from the Debian package
// of that name (`apt-get install plocate`); without it those figures are
// skipped. Run by hand: quillmoor_bench --benchmark_filter=NameQuery
// (QM_BENCH_NAME_FILES for another size than a million).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include "persistence/db/database.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/schema/index_names.hpp"
#include "persistence/schema/name_trigrams.hpp"
#include "persistence/scopes/filtered_reads.hpp"
#include "persistence/scopes/name_candidates.hpp"
#include "persistence/scopes/name_walk.hpp"
#include "support/error.hpp"
#include "varied_names.hpp"

namespace {

namespace fs = std::filesystem;
namespace scopes = quillmoor::persistence::scopes;
using quillmoor::persistence::Connection;
using quillmoor::persistence::DbResult;
using quillmoor::persistence::SqlParam;
using quillmoor::persistence::store::Database;
using Clock = std::chrono::steady_clock;
using quillmoor::bench::varied_folder;
using quillmoor::bench::varied_name;
using quillmoor::bench::varied_word;

void must(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "bench set-up failed: %s\n", what);
    std::abort();
}

std::size_t file_total() {
    const char* value = std::getenv("QM_BENCH_NAME_FILES");
    return value ? std::strtoull(value, nullptr, 10) : 1'000'000;
}

struct NameCatalogue {
    fs::path dir;
    fs::path tree;
    std::optional<Database> db;
    fs::path plocate_db;
    double name_index_build_s = 0;
    double size_before_mib = 0;
    double size_after_mib = 0;
};

double file_mib(const fs::path& path) {
    double bytes = static_cast<double>(fs::file_size(path));
    auto wal = fs::path(path.string() + "-wal");
    if (fs::exists(wal)) bytes += static_cast<double>(fs::file_size(wal));
    return bytes / (1024.0 * 1024.0);
}

void make_tree(const fs::path& tree) {
    for (std::size_t i = 0; i < file_total(); ++i) {
        auto folder = tree / varied_folder(i);
        if (i % quillmoor::bench::VARIED_FILES_PER_FOLDER == 0) fs::create_directories(folder);
        int fd = ::open((folder / varied_name(i)).c_str(), O_CREAT | O_WRONLY | O_EXCL | O_NOFOLLOW, 0600);
        must(fd >= 0, "create a file of the tree");
        ::close(fd);
    }
}

// The catalogue as it stands after the other deferred indexes, measured
// before and after the name index is built on it.
NameCatalogue& catalogue() {
    static NameCatalogue c = [] {
        NameCatalogue out;
        out.dir = fs::path(fmt::format("/dev/shm/quillmoor-bench-names-{}-{}", ::getuid(), ::getpid()));
        fs::create_directory(out.dir);
        fs::permissions(out.dir, fs::perms::owner_all);
        std::atexit(
            [] { fs::remove_all(fmt::format("/dev/shm/quillmoor-bench-names-{}-{}", ::getuid(), ::getpid())); });
        out.tree = out.dir / "tree";
        make_tree(out.tree);
        auto db = Database::open(out.dir / "quillmoor.db");
        must(db.has_value(), "open");
        namespace names = quillmoor::persistence::index_names;
        auto filled = db->with_connection_mut([&](Connection& conn) {
            return quillmoor::persistence::in_transaction(conn, [&](Connection& t) {
                return quillmoor::bench::fill_varied_names(t, out.tree.string(), file_total());
            });
        });
        if (!filled) std::fprintf(stderr, "%s\n", filled.error().display().c_str());
        must(filled.has_value(), "fill");
        must(db->with_connection_mut([](Connection& conn) {
                   return conn.execute_batch(fmt::format(
                       "{}; {}; {}; ANALYZE; PRAGMA wal_checkpoint(TRUNCATE);", names::CREATE_FILES_SOURCE_TOP_NAME,
                       names::CREATE_FILES_SOURCE_PARENT_NAME, names::CREATE_FILES_SOURCE_GENERATION));
               }).has_value(),
             "deferred indexes");
        out.size_before_mib = file_mib(db->path());
        auto start = Clock::now();
        must(quillmoor::persistence::name_trigrams::build_name_trigram_index(*db).has_value(), "name index");
        out.name_index_build_s = std::chrono::duration<double>(Clock::now() - start).count();
        must(db->with_connection_mut([](Connection& conn) {
                   return conn.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)");
               }).has_value(),
             "checkpoint");
        out.size_after_mib = file_mib(db->path());
        out.db = std::move(*db);
        if (std::system("command -v updatedb.plocate > /dev/null 2>&1 || command -v updatedb > /dev/null 2>&1") == 0) {
            out.plocate_db = out.dir / "plocate.db";
            auto command = fmt::format("updatedb -U '{}' -o '{}' -l 0", out.tree.string(), out.plocate_db.string());
            must(std::system(command.c_str()) == 0, "updatedb");
        }
        return out;
    }();
    return c;
}

struct Query {
    const char* label;
    std::string text;
    std::vector<std::string> plocate_words; // empty: plocate has no form of it
};

// Selective ones (under 1 % of the names), the table's worked shape, and
// broad ones the index cannot or should not serve.
const std::vector<Query>& queries() {
    static const std::vector<Query> all = [] {
        return std::vector<Query>{
            {"one word", varied_word(17), {varied_word(17)}},
            {"two words", varied_word(17) + " " + varied_word(404), {varied_word(17), varied_word(404)}},
            {"phrase",
             "\"" + varied_word(17) + " " + varied_word(404) + "\"",
             {varied_word(17) + " " + varied_word(404)}},
            {"OR with NOT", varied_word(17) + " OR (" + varied_word(5) + " AND NOT " + varied_word(6) + ")", {}},
            {"broad short word", "ka", {"ka"}},
            {"broad three letters", "kal", {"kal"}},
        };
    }();
    return all;
}

const Query& query_of(const benchmark::State& state) { return queries().at(static_cast<std::size_t>(state.range(0))); }

std::optional<scopes::FilterConditions> where_of(const Query& q, scopes::NamePlan plan) {
    quillmoor::models::scope::FilterCriteria filters;
    filters.search_text = q.text;
    auto context = scopes::current_build_context();
    context.name_plan = plan;
    auto where = scopes::build_where_conditions(filters, false, context);
    if (!where) return std::nullopt;
    return *where;
}

// How a page is read: as the read chooses, or one plan forced.
enum class PagePlan { Chosen, Sorted, Walked };

DbResult<std::size_t> read_page(Connection& conn, scopes::FilterConditions where, PagePlan plan) {
    constexpr auto NAME = quillmoor::models::SortColumn::Name;
    constexpr auto ASC = quillmoor::models::SortDirection::Asc;
    if (plan == PagePlan::Chosen) return TRY(scopes::read_filtered_files(conn, where, 100, 0, NAME, ASC)).size();
    if (plan == PagePlan::Walked)
        return TRY(scopes::read_filtered_files(conn, scopes::filter_query_merged_by_source(where, {1}, 100, 0, ASC)))
            .size();
    TRY(scopes::narrow_by_name_index(conn, where));
    return TRY(scopes::read_filtered_files(conn, scopes::filter_query_for(where, 100, 0, NAME, ASC))).size();
}

// Whether the read chose the walks for this query.
bool chose_walk(const scopes::FilterConditions& where) {
    auto walked = catalogue().db->with_connection([&](Connection& conn) -> DbResult<bool> {
        auto candidates = TRY(scopes::name_candidate_rows(conn, where));
        return scopes::name_walk_pays(conn, where, {1}, 100, quillmoor::models::SortDirection::Asc, candidates);
    });
    return walked.value_or(false);
}

double plocate_seconds(const Query& q, int times);

void run_ours(benchmark::State& state, scopes::NamePlan name_plan, PagePlan plan) {
    auto& c = catalogue();
    const auto& q = query_of(state);
    state.SetLabel(q.label);
    auto where = where_of(q, name_plan);
    if (!where) return state.SkipWithError("the query does not parse");
    std::size_t rows = 0;
    for (auto _ : state) {
        auto read = c.db->with_connection([&](Connection& conn) { return read_page(conn, *where, plan); });
        if (!read) return state.SkipWithError("filtered read failed");
        rows = *read;
    }
    state.counters["rows"] = static_cast<double>(rows);
    if (plan == PagePlan::Chosen) {
        state.counters["walked"] = chose_walk(*where) ? 1 : 0;
        if (double plocate = plocate_seconds(q, 5); plocate > 0) {
            state.counters["plocate_ms"] = plocate * 1000;
            // Our time per query over plocate's: the run's wall time over iterations × plocate.
            state.counters["over_plocate"] = benchmark::Counter(
                plocate * static_cast<double>(state.iterations()),
                benchmark::Counter::Flags(benchmark::Counter::kIsRate | benchmark::Counter::kInvert));
        }
    }
    state.counters["name_index_build_s"] = c.name_index_build_s;
    state.counters["db_MiB_before"] = c.size_before_mib;
    state.counters["db_MiB_after"] = c.size_after_mib;
}

void BM_NameQuery(benchmark::State& state) { run_ours(state, scopes::NamePlan::IndexCandidates, PagePlan::Chosen); }
BENCHMARK(BM_NameQuery)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NameQuerySortedPlan(benchmark::State& state) {
    run_ours(state, scopes::NamePlan::IndexCandidates, PagePlan::Sorted);
}
BENCHMARK(BM_NameQuerySortedPlan)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NameQueryWalkedPlan(benchmark::State& state) {
    run_ours(state, scopes::NamePlan::IndexCandidates, PagePlan::Walked);
}
BENCHMARK(BM_NameQueryWalkedPlan)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NameQueryScan(benchmark::State& state) { run_ours(state, scopes::NamePlan::Scan, PagePlan::Sorted); }
BENCHMARK(BM_NameQueryScan)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- references ------------------------------------------------------------

std::string literal(const SqlParam& param) {
    if (auto* i = std::get_if<std::int64_t>(&param)) return std::to_string(*i);
    if (auto* s = std::get_if<std::string>(&param)) {
        std::string quoted = "'";
        for (char ch : *s) quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
        return quoted + "'";
    }
    return "NULL";
}

// Today's statement with its values written in; they hold no '?'.
std::string inlined(const scopes::FilterStatement& statement) {
    std::string out;
    std::size_t next = 0;
    for (char ch : statement.sql) out += ch == '?' ? literal(statement.params.at(next++)) : std::string(1, ch);
    return out;
}

// plocate answers 1 when it finds nothing, which is an answer too.
double seconds_of(const std::string& command, int worst_status = 0) {
    auto start = Clock::now();
    int status = std::system(command.c_str());
    must(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) <= worst_status, command.c_str());
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Per statement, less the shell's start and open, over `repeat` statements in one shell.
void BM_NameQuerySqliteShell(benchmark::State& state) {
    auto& c = catalogue();
    const auto& q = query_of(state);
    state.SetLabel(q.label);
    auto where = where_of(q, scopes::NamePlan::Scan);
    auto sql = inlined(scopes::filter_query_for(*where, 100, 0, quillmoor::models::SortColumn::Name,
                                                quillmoor::models::SortDirection::Asc));
    constexpr int REPEAT = 5;
    auto script = c.dir / "script.sql";
    auto empty = c.dir / "empty.sql";
    {
        std::ofstream out(script);
        out << "PRAGMA cache_size = -65536; PRAGMA mmap_size = 268435456;\n";
        for (int i = 0; i < REPEAT; ++i) out << sql << ";\n";
        std::ofstream(empty) << "SELECT 1;\n";
    }
    auto shell = [&](const fs::path& file) {
        return fmt::format("sqlite3 -batch '{}' < '{}' > /dev/null", c.db->path().string(), file.string());
    };
    double start_up = seconds_of(shell(empty));
    for (auto _ : state) state.SetIterationTime(std::max(seconds_of(shell(script)) - start_up, 0.0) / REPEAT);
}
BENCHMARK(BM_NameQuerySqliteShell)->DenseRange(0, 5)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

std::string plocate_command(const Query& q) {
    std::string command = fmt::format("plocate -d '{}' -i -b -l 100", catalogue().plocate_db.string());
    for (const auto& word : q.plocate_words) command += fmt::format(" '{}'", word);
    return command + " > /dev/null";
}

// The median of `times` plocate runs, or 0 when plocate has no answer to give.
double plocate_seconds(const Query& q, int times) {
    if (catalogue().plocate_db.empty() || q.plocate_words.empty()) return 0;
    std::vector<double> runs;
    for (int i = 0; i < times; ++i) runs.push_back(seconds_of(plocate_command(q), 1));
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// One plocate process per query, as a user runs it: the words ANDed over the
// base names, case-blind, the first 100 answers.
void BM_NameQueryPlocate(benchmark::State& state) {
    auto& c = catalogue();
    const auto& q = query_of(state);
    state.SetLabel(q.label);
    if (c.plocate_db.empty()) return state.SkipWithError("plocate is not installed (apt-get install plocate)");
    if (q.plocate_words.empty()) return state.SkipWithError("no plocate form of this query");
    auto command = plocate_command(q);
    for (auto _ : state) state.SetIterationTime(seconds_of(command, 1));
}
BENCHMARK(BM_NameQueryPlocate)->DenseRange(0, 5)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
