// The whole native answer of the listing commands on a folder of 50,000
// files, as the window receives it: the command run through the registry on
// the blocking pool, then the reply text the bridge hands to the page. Beside
// it, the catalogue read alone and the sqlite3 shell writing the same rows as
// JSON, the reference for reading and writing them.
//
// The catalogue: source 1 at /home/someone/Fifty thousand with 50,000 files
// file-00000.txt .. file-49999.txt directly inside (the deferred indexes
// built), as indexing a flat folder leaves it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/command_registry.hpp"
#include "commands/file.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/schema/index_names.hpp"
#include "shell/bridge.hpp"
#include "support/runtime.hpp"

namespace {

using quillmoor::CommandOutput;
using quillmoor::CommandRegistry;
using quillmoor::SharedState;
using quillmoor::persistence::Connection;
using quillmoor::persistence::store::Database;
using quillmoor::support::json::Json;

constexpr const char* ROOT = "/home/someone/Fifty thousand";
constexpr int FILES = 50000;

constexpr const char* ADD_SOURCE =
    "INSERT INTO sources (id, type, name, path, created_at) VALUES (1, 'local', 'Fifty thousand', ?1, 0)";

std::string fill_sql() {
    return fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {0})\n"
        "INSERT INTO files (source_id, name, extension, path, size, modified_at, parent_path)\n"
        "SELECT 1, printf('file-%05d.txt', i), 'txt', '{1}/' || printf('file-%05d.txt', i), i, 1700000000 + i, "
        "'{1}' FROM n;\n"
        "UPDATE sources SET file_count = {2} WHERE id = 1;\n",
        FILES - 1, ROOT, FILES);
}

void must(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "bench set-up failed: %s\n", what);
    std::abort();
}

std::filesystem::path bench_dir() {
    static std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "qmbench-answers-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }();
    return dir;
}

Database filled_catalogue() {
    auto db = Database::open(bench_dir() / "fifty.db");
    must(db.has_value(), "open");
    namespace names = quillmoor::persistence::index_names;
    must(db->with_connection_mut([](Connection& c) {
               return quillmoor::persistence::in_transaction(
                   c, [](Connection& t) -> quillmoor::persistence::DbResult<void> {
                       if (auto added = t.execute(ADD_SOURCE, std::string(ROOT)); !added)
                           return std::unexpected(std::move(added).error());
                       return t.execute_batch(fill_sql());
                   });
           }).has_value(),
         "fill");
    must(db->with_connection_mut([](Connection& c) {
               return c.execute_batch(fmt::format("{}; {}; {}; ANALYZE;", names::CREATE_FILES_SOURCE_PARENT_NAME,
                                                  names::CREATE_FOLDERS_SOURCE_PARENT_NAME,
                                                  names::CREATE_FILES_SOURCE_TOP_NAME));
           }).has_value(),
         "index");
    return std::move(*db);
}

// The listing commands registered over the catalogue, as the application does.
struct Commands {
    Database db = filled_catalogue();
    quillmoor::support::Runtime runtime{2, 1};
    CommandRegistry registry{runtime, [this] {
                                 auto state = std::make_shared<SharedState>();
                                 state->manage(std::make_shared<Database>(db));
                                 return state;
                             }()};
    Commands() { quillmoor::commands::register_file_commands(registry); }
};

Commands& commands() {
    static Commands c;
    return c;
}

Json folder_args() {
    return Json{{"sourceId", 1}, {"folderPath", ROOT}, {"sortBy", "name"}, {"sortDir", "asc"}, {"showHidden", false}};
}

void run_to_reply(benchmark::State& state, const char* command, const Json& args) {
    auto& c = commands();
    std::size_t bytes = 0;
    for (auto _ : state) {
        CommandOutput out = quillmoor::invoke_and_wait(c.registry, command, args);
        if (!out) {
            state.SkipWithError(out.error().c_str());
            break;
        }
        auto reply = quillmoor::shell::encode_reply(out);
        bytes = reply.size();
        benchmark::DoNotOptimize(reply);
    }
    state.counters["reply_bytes"] = static_cast<double>(bytes);
}

// "get_folder_contents" of the folder, command to reply text.
void BM_FolderContentsReply50k(benchmark::State& state) { run_to_reply(state, "get_folder_contents", folder_args()); }
BENCHMARK(BM_FolderContentsReply50k)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The catalogue read alone, without any JSON.
void BM_FolderContentsRead50k(benchmark::State& state) {
    auto& c = commands();
    for (auto _ : state) {
        auto listed = quillmoor::commands::file::folder_contents_read(c.db, 1, ROOT, {}, {}, {}, {}, {}, {});
        if (!listed) state.SkipWithError(listed.error().c_str());
        benchmark::DoNotOptimize(listed);
    }
}
BENCHMARK(BM_FolderContentsRead50k)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// One page of "get_files" at the end of the flat list, command to reply text.
void BM_LastFilePageReply50k(benchmark::State& state) {
    run_to_reply(
        state, "get_files",
        Json{{"sourceId", 1}, {"limit", 300}, {"offset", FILES - 300}, {"sortBy", "name"}, {"sortDir", "asc"}});
}
BENCHMARK(BM_LastFilePageReply50k)->Unit(benchmark::kMillisecond);

// The whole flat list read page by page as the window scrolls it (200 rows a
// page, each starting where the last ended), command to reply text. The
// median page time of the first 25 pages beside that of the last 25, over
// every run: each page is read after the row the one before ended on, so the
// last pages should cost what the first do (ratio near 1). The single jump
// to the end above is the offset read every page once was.
void BM_FlatListPagesInTurn50k(benchmark::State& state) {
    constexpr int PAGE = 200;
    constexpr int EDGE = 25;
    constexpr int PAGES = FILES / PAGE;
    auto& c = commands();
    std::vector<double> first_ms;
    std::vector<double> last_ms;
    for (auto _ : state) {
        for (int page = 0; page < PAGES; ++page) {
            auto start = std::chrono::steady_clock::now();
            CommandOutput out = quillmoor::invoke_and_wait(
                c.registry, "get_files",
                Json{
                    {"sourceId", 1}, {"limit", PAGE}, {"offset", page * PAGE}, {"sortBy", "name"}, {"sortDir", "asc"}});
            must(out && out->size() == PAGE, "get_files page");
            auto reply = quillmoor::shell::encode_reply(out);
            benchmark::DoNotOptimize(reply);
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            if (page < EDGE) first_ms.push_back(ms);
            if (page >= PAGES - EDGE) last_ms.push_back(ms);
        }
    }
    auto median = [](std::vector<double> v) {
        std::ranges::sort(v);
        return v[v.size() / 2];
    };
    double first = median(first_ms);
    double last = median(last_ms);
    state.counters["first_pages_ms"] = first;
    state.counters["last_pages_ms"] = last;
    state.counters["last_to_first"] = last / first;
}
BENCHMARK(BM_FlatListPagesInTurn50k)->Unit(benchmark::kMillisecond)->Iterations(3);

// The first page alone, command to reply text: what every page should cost.
void BM_FirstFilePageReply50k(benchmark::State& state) {
    run_to_reply(state, "get_files",
                 Json{{"sourceId", 1}, {"limit", 300}, {"offset", 0}, {"sortBy", "name"}, {"sortDir", "asc"}});
}
BENCHMARK(BM_FirstFilePageReply50k)->Unit(benchmark::kMillisecond);

// The sqlite3 shell reading the same rows and writing them as JSON objects
// with the same keys: what reading and writing 50,000 rows costs without us.
void BM_FolderContentsShellJson50k(benchmark::State& state) {
    auto path = commands().db.path();
    auto script = bench_dir() / "json.sql";
    std::ofstream(script) << fmt::format(
        "PRAGMA cache_size = -65536;\n"
        "SELECT json_group_array(json_object('id', f.id, 'sourceId', f.source_id, 'name', f.name, 'extension', "
        "f.extension, 'path', f.path, 'size', f.size, 'modifiedAt', f.modified_at, 'archiveId', f.archive_id, "
        "'archivePath', f.archive_path, 'remoteId', f.remote_id, 'mimeType', f.mime_type, 'isBundle', "
        "json(iif(f.is_bundle, 'true', 'false')))) FROM (SELECT * FROM files f WHERE f.source_id = 1 AND "
        "f.parent_path = '{}' AND f.archive_id IS NULL AND f.is_hidden = 0 ORDER BY f.name COLLATE NOCASE) f;\n",
        ROOT);
    auto command = fmt::format("sqlite3 -batch '{}' < '{}' > /dev/null", path.string(), script.string());
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        must(std::system(command.c_str()) == 0, "sqlite3 shell");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_FolderContentsShellJson50k)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
