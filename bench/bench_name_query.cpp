// Boolean name queries over a million varied file names, 100 rows by name:
// our read as it chooses its plan, then each plan forced (the scan sorting
// what matches, narrowed by the trigram name index where it can be, and the
// walks of the source-and-name index in name order), the plain scan without
// the name index, the sqlite3 shell running that statement on the same
// catalogue, and plocate (`plocate -d DB -i -b -l 100`) over the same paths,
// all in the same run. The catalogue is written by the program's own
// writers: a local source of 900,000 files, one in ten hidden (a dot name,
// so they sort first), and a cloud account of 100,000 through the
// change-batch writer. Each benchmark runs in the three statistics states a
// catalogue can be in (the first argument): none, what the periodic
// optimize writes (analysis_limit 400), a full ANALYZE. BM_NameQuery also
// times plocate beside itself ("plocate_ms", "over_plocate"; the goal is at
// most 2). plocate comes from the Debian package of that name (`apt-get
// install plocate`) and runs by direct exec; without it those figures are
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

#include "models/change_item.hpp"
#include "models/file_entry.hpp"
#include "persistence/db/database.hpp"
#include "persistence/db/space.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/files/index_writes.hpp"
#include "persistence/files/remote_changes.hpp"
#include "persistence/schema/index_names.hpp"
#include "persistence/schema/name_trigrams.hpp"
#include "persistence/scopes/filtered_reads.hpp"
#include "persistence/scopes/name_candidates.hpp"
#include "persistence/scopes/name_walk.hpp"
#include "persistence/sources/write.hpp"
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
    std::optional<Database> db;
    fs::path plocate_db;
    double name_index_build_s = 0;
    double size_before_mib = 0;
    double size_after_mib = 0;
    int statistics = -1; // the state the planner has now
};

double file_mib(const fs::path& path) {
    double bytes = static_cast<double>(fs::file_size(path));
    auto wal = fs::path(path.string() + "-wal");
    if (fs::exists(wal)) bytes += static_cast<double>(fs::file_size(wal));
    return bytes / (1024.0 * 1024.0);
}

constexpr const char* LOCAL_ROOT = "/home/u";
constexpr std::size_t CHUNK = 10'000;

// File i of the catalogue: the first nine tenths in the local source, one
// in ten of them hidden, the rest on the cloud account.
bool in_local_source(std::size_t i) { return i < file_total() / 10 * 9; }

std::string name_of(std::size_t i) { return (in_local_source(i) && i % 10 == 3 ? "." : "") + varied_name(i); }

std::string path_of(std::size_t i) {
    return in_local_source(i) ? fmt::format("{}/{}/{}", LOCAL_ROOT, varied_folder(i), name_of(i))
                              : fmt::format("/Cloud/{}/{}", varied_folder(i), name_of(i));
}

void write_local_rows(const Database& db, std::int64_t source_id) {
    namespace files = quillmoor::persistence::files;
    std::vector<quillmoor::models::file_entry::FileEntry> chunk;
    for (std::size_t i = 0; in_local_source(i); ++i) {
        auto name = name_of(i);
        auto extension = name.substr(name.rfind('.') + 1);
        chunk.push_back(
            {name, path_of(i), extension, i, static_cast<std::int64_t>(1700000000 + i), name[0] == '.', false});
        if (chunk.size() == CHUNK || !in_local_source(i + 1)) {
            must(files::insert_files_into_db(db, source_id, chunk, 1).has_value(), "local rows");
            chunk.clear();
        }
    }
}

void write_cloud_rows(const Database& db, std::int64_t source_id) {
    namespace store = quillmoor::persistence::store;
    for (std::size_t start = file_total() / 10 * 9; start < file_total(); start += CHUNK) {
        auto written = db.with_connection_mut([&](Connection& c) -> DbResult<void> {
            auto tx = TRY(quillmoor::persistence::Transaction::begin(c));
            {
                auto writes = TRY(store::CloudWriteStatements::create(c, store::CountUpdates::PerBatch));
                for (std::size_t i = start; i < std::min(file_total(), start + CHUNK); ++i) {
                    quillmoor::models::change_item::ChangeItem item;
                    item.remote_id = fmt::format("id:{:08}", i);
                    item.name = name_of(i);
                    item.path = path_of(i);
                    item.size = static_cast<std::int64_t>(i);
                    item.modified_at = static_cast<std::int64_t>(1700000000 + i);
                    TRY(writes.upsert_cloud_file(source_id, item));
                }
                TRY(writes.flush_counts());
            }
            return tx.commit();
        });
        must(written.has_value(), "cloud rows");
    }
}

// plocate's database over the same paths, built from a list of them.
fs::path make_plocate_db(const fs::path& dir) {
    if (std::system("command -v plocate-build > /dev/null 2>&1 && command -v plocate > /dev/null 2>&1") != 0) return {};
    auto list = dir / "paths.txt";
    {
        std::ofstream out(list);
        for (std::size_t i = 0; i < file_total(); ++i) out << path_of(i) << '\n';
    }
    auto db = dir / "plocate.db";
    auto command = fmt::format("plocate-build -p -l no '{}' '{}'", list.string(), db.string());
    must(std::system(command.c_str()) == 0, "plocate-build");
    fs::remove(list);
    return db;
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
        auto db = Database::open(out.dir / "quillmoor.db");
        must(db.has_value(), "open");
        namespace sources = quillmoor::persistence::sources;
        auto local = sources::insert_local_source(*db, "Home", LOCAL_ROOT, {});
        auto cloud = sources::insert_cloud_source(*db, "Drive", quillmoor::models::source::CloudProvider::Dropbox,
                                                  "dbid:bench", std::nullopt);
        must(local.has_value() && cloud.has_value(), "sources");
        namespace names = quillmoor::persistence::index_names;
        must(db->with_connection_mut([](Connection& conn) {
                   return conn.execute_batch(fmt::format(
                       "{}; {}; {}; {};", names::CREATE_FILES_SOURCE_TOP_NAME, names::CREATE_FILES_SOURCE_PARENT_NAME,
                       names::CREATE_FOLDERS_SOURCE_PARENT_NAME, names::CREATE_FILES_SOURCE_GENERATION));
               }).has_value(),
             "deferred indexes");
        write_local_rows(*db, local->id);
        write_cloud_rows(*db, cloud->id);
        must(db->with_connection_mut([](Connection& conn) {
                   return conn.execute_batch("PRAGMA wal_checkpoint(TRUNCATE);");
               }).has_value(),
             "checkpoint");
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
        out.plocate_db = make_plocate_db(out.dir);
        return out;
    }();
    return c;
}

const char* const STATISTICS_NAMES[] = {"no statistics", "optimize", "full ANALYZE"};

// Drops what statistics there are and writes those of state `statistics`
// (0 none, 1 the periodic optimize, 2 a full ANALYZE), as the plan test does.
void use_statistics(int statistics) {
    auto& c = catalogue();
    if (c.statistics == statistics) return;
    auto dropped = c.db->with_connection_mut([](Connection& conn) -> DbResult<void> {
        auto has_stats = TRY(conn.query_value<bool>(
            "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_stat1')"));
        if (has_stats) TRY(conn.execute_batch("DELETE FROM sqlite_stat1;"));
        return conn.execute_batch("ANALYZE sqlite_schema;");
    });
    must(dropped.has_value(), "drop statistics");
    if (statistics == 1) {
        // optimize analyses the tables this connection has read.
        must(c.db->with_connection_mut([](Connection& conn) -> DbResult<void> {
                     TRY(conn.query_value<std::int64_t>(
                         "SELECT COUNT(*) FROM files WHERE source_id = 1 AND name = 'x'"));
                     return {};
                 })
                 .has_value(),
             "read");
        must(quillmoor::persistence::store::run_periodic_maintenance(*c.db).has_value(), "optimize");
    }
    if (statistics == 2)
        must(c.db->with_connection_mut(
                     [](Connection& conn) { return conn.execute_batch("PRAGMA analysis_limit = 0; ANALYZE;"); })
                 .has_value(),
             "analyze");
    auto rows = c.db->with_connection_mut([](Connection& conn) -> DbResult<std::int64_t> {
        if (!TRY(conn.query_value<bool>(
                "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_stat1')")))
            return 0;
        return conn.query_value<std::int64_t>("SELECT COUNT(*) FROM sqlite_stat1 WHERE tbl = 'files'");
    });
    must(rows.has_value() && (*rows > 0) == (statistics != 0), "statistics state");
    c.statistics = statistics;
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

// Arguments of every benchmark here: the statistics state, then the query.
const Query& query_of(benchmark::State& state) {
    use_statistics(static_cast<int>(state.range(0)));
    const auto& q = queries().at(static_cast<std::size_t>(state.range(1)));
    state.SetLabel(fmt::format("{}, {}", q.label, STATISTICS_NAMES[state.range(0)]));
    return q;
}

const std::vector<std::int64_t> SOURCE_IDS{1, 2};

// plocate keeps no statistics: one state is enough.
void queries_only(benchmark::internal::Benchmark* b) {
    b->ArgsProduct({{0}, benchmark::CreateDenseRange(0, static_cast<int>(queries().size()) - 1, 1)});
}

void states_and_queries(benchmark::internal::Benchmark* b) {
    b->ArgsProduct({{0, 1, 2}, benchmark::CreateDenseRange(0, static_cast<int>(queries().size()) - 1, 1)});
}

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
        return TRY(scopes::read_filtered_files(conn,
                                               scopes::filter_query_merged_by_source(where, SOURCE_IDS, 100, 0, ASC)))
            .size();
    TRY(scopes::narrow_by_name_index(conn, where));
    return TRY(scopes::read_filtered_files(conn, scopes::filter_query_for(where, 100, 0, NAME, ASC))).size();
}

// Whether the read chose the walks for this query.
bool chose_walk(const scopes::FilterConditions& where) {
    auto walked = catalogue().db->with_connection([&](Connection& conn) -> DbResult<bool> {
        auto candidates = TRY(scopes::name_candidate_rows(conn, where));
        return scopes::name_walk_pays(conn, where, SOURCE_IDS, 100, quillmoor::models::SortDirection::Asc, candidates);
    });
    return walked.value_or(false);
}

double plocate_seconds(const Query& q, int times);

void run_ours(benchmark::State& state, scopes::NamePlan name_plan, PagePlan plan) {
    const auto& q = query_of(state);
    auto& c = catalogue();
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
BENCHMARK(BM_NameQuery)->Apply(states_and_queries)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NameQuerySortedPlan(benchmark::State& state) {
    run_ours(state, scopes::NamePlan::IndexCandidates, PagePlan::Sorted);
}
BENCHMARK(BM_NameQuerySortedPlan)->Apply(states_and_queries)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NameQueryWalkedPlan(benchmark::State& state) {
    run_ours(state, scopes::NamePlan::IndexCandidates, PagePlan::Walked);
}
BENCHMARK(BM_NameQueryWalkedPlan)->Apply(states_and_queries)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NameQueryScan(benchmark::State& state) { run_ours(state, scopes::NamePlan::Scan, PagePlan::Sorted); }
BENCHMARK(BM_NameQueryScan)->Apply(states_and_queries)->Unit(benchmark::kMillisecond)->UseRealTime();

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
BENCHMARK(BM_NameQuerySqliteShell)
    ->Apply(states_and_queries)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

std::vector<std::string> plocate_argv(const Query& q) {
    std::vector<std::string> argv{"plocate", "-d", catalogue().plocate_db.string(), "-i", "-b", "-l", "100"};
    argv.insert(argv.end(), q.plocate_words.begin(), q.plocate_words.end());
    return argv;
}

// One plocate run, started by fork and exec (no shell), its answers thrown
// away; plocate answers 1 when it finds nothing, which is an answer too.
double plocate_run_seconds(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    auto start = Clock::now();
    pid_t child = ::fork();
    must(child >= 0, "fork");
    if (child == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, 1);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    must(::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) <= 1, "plocate");
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The median of `times` plocate runs, or 0 when plocate has no answer to give.
double plocate_seconds(const Query& q, int times) {
    if (catalogue().plocate_db.empty() || q.plocate_words.empty()) return 0;
    std::vector<double> runs;
    for (int i = 0; i < times; ++i) runs.push_back(plocate_run_seconds(plocate_argv(q)));
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// One plocate process per query, as a user runs it: the words ANDed over the
// base names, case-blind, the first 100 answers.
void BM_NameQueryPlocate(benchmark::State& state) {
    auto& c = catalogue();
    const auto& q = query_of(state);
    if (c.plocate_db.empty()) return state.SkipWithError("plocate is not installed (apt-get install plocate)");
    if (q.plocate_words.empty()) return state.SkipWithError("no plocate form of this query");
    auto argv = plocate_argv(q);
    for (auto _ : state) state.SetIterationTime(plocate_run_seconds(argv));
}
BENCHMARK(BM_NameQueryPlocate)->Apply(queries_only)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
