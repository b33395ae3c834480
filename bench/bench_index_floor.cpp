// What the files table's indexes cost a bulk load: the raw load of the index
// benchmark's rows into `files` with only its primary key, with that key and
// one index at a time, with every index, and with the key alone and every
// index built after the load (the first index's reference), each in
// transactions of 1000 rows and in one transaction; and what a refresh that
// changes nothing costs at least. The gap between the rows shows what keeping each index up to
// date costs an index run, and so how fast any run with this schema can be.
// Run by hand: quillmoor_bench --benchmark_filter=index_floor
// (QM_BENCH_INDEX_FILES=1000000 for a million files).
#include <array>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "index_bench_support.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/schema/index_names.hpp"
#include "persistence/schema/table_shapes.hpp"
#include "raw_catalogue_load.hpp"

namespace {

using namespace quillmoor;

// One index of `files`: its name and the statement that makes it.
struct FilesIndex {
    const char* name;
    std::string sql;
};

const std::vector<FilesIndex>& every_files_index() {
    namespace names = persistence::index_names;
    static const std::vector<FilesIndex> all{
        {"unique (source_id, path)", "CREATE UNIQUE INDEX files_source_path ON files(source_id, path)"},
        {"idx_files_source_modified", "CREATE INDEX idx_files_source_modified ON files(source_id, modified_at DESC)"},
        {"idx_files_remote_id", "CREATE INDEX idx_files_remote_id ON files(remote_id)"},
        {"idx_files_archive_id", "CREATE INDEX idx_files_archive_id ON files(archive_id)"},
        {"idx_files_extension", "CREATE INDEX idx_files_extension ON files(extension)"},
        {names::FILES_SOURCE_TOP_NAME, names::CREATE_FILES_SOURCE_TOP_NAME},
        {names::FILES_SOURCE_PARENT_NAME, names::CREATE_FILES_SOURCE_PARENT_NAME},
        {names::FILES_SOURCE_GENERATION, names::CREATE_FILES_SOURCE_GENERATION},
    };
    return all;
}

// One load: what it is called and the indexes made beside the primary key.
struct FloorCase {
    std::string label;
    std::vector<FilesIndex> indexes;
};

bool is_name_index(const FilesIndex& index) {
    return std::string_view(index.name) == persistence::index_names::FILES_SOURCE_TOP_NAME ||
           std::string_view(index.name) == persistence::index_names::FILES_SOURCE_PARENT_NAME;
}

// Case 0: the key alone; 1..8: the key and one index; 9: every index; 10:
// every index but the two name indexes (built after the load, see below);
// 11: the key alone, every index built after the load (what a first index
// into an empty catalogue can come to at best).
FloorCase floor_case(std::size_t n) {
    const auto& all = every_files_index();
    if (n == 0) return {"primary key only", {}};
    if (n <= all.size()) return {fmt::format("+ {}", all[n - 1].name), {all[n - 1]}};
    if (n == all.size() + 1) return {"every index", all};
    if (n == all.size() + 3) return {"primary key only, every index built after the load", {}};
    FloorCase without_names{"every index, the name indexes built after the load", {}};
    for (const auto& index : all)
        if (!is_name_index(index)) without_names.indexes.push_back(index);
    return without_names;
}

// The second step of cases 10 and 11, timed with the load: the indexes the
// case left out built in one pass each, which holds the writer for the pass.
std::chrono::milliseconds build_indexes_after(const persistence::store::Database& db, bool only_names) {
    auto started = std::chrono::steady_clock::now();
    auto built = db.with_connection_mut([only_names](persistence::Connection& conn) -> persistence::DbResult<void> {
        for (const auto& index : every_files_index())
            if (!only_names || is_name_index(index))
                if (auto made = conn.execute_batch(index.sql); !made) return made;
        return {};
    });
    if (!built) throw std::runtime_error(built.error().display());
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
}

// The catalogue's files table as it is, but without its unique key (an
// index of its own here) and with only the given indexes.
persistence::store::Database floor_catalogue(const FloorCase& c) {
    auto db = bench::fresh_catalogue("floor");
    static constexpr std::array<std::string_view, 1> FOREIGN_KEY_ONLY{
        "FOREIGN KEY (source_id) REFERENCES sources(id) ON DELETE CASCADE"};
    persistence::shapes::TableShape shape{persistence::shapes::files_shape().columns, FOREIGN_KEY_ONLY};
    auto made = db.with_connection_mut([&](persistence::Connection& conn) -> persistence::DbResult<void> {
        if (auto dropped = conn.execute_batch("DROP TABLE files"); !dropped) return dropped;
        auto create = persistence::shapes::create_table_sql(shape, "files", persistence::shapes::Creation::Plain);
        if (auto created = conn.execute_batch(create); !created) return created;
        for (const auto& index : c.indexes)
            if (auto indexed = conn.execute_batch(index.sql); !indexed) return indexed;
        return {};
    });
    if (!made) throw std::runtime_error(made.error().display());
    return db;
}

void BM_index_floor(benchmark::State& state) {
    auto c = floor_case(static_cast<std::size_t>(state.range(0)));
    auto per_transaction = static_cast<std::size_t>(state.range(1));
    auto rows = bench::rows_of_tree(bench::index_bench_tree().string());
    if (per_transaction == 0) per_transaction = rows.size();
    auto indexes = static_cast<std::int64_t>(every_files_index().size());
    bool names_after = state.range(0) == indexes + 2;
    bool all_after = state.range(0) == indexes + 3;
    for (auto _ : state) {
        state.PauseTiming();
        auto db = floor_catalogue(c);
        state.ResumeTiming();
        bench::raw_load(db, 1, rows, per_transaction);
        if (names_after || all_after)
            state.counters["index_build_ms"] = static_cast<double>(build_indexes_after(db, names_after).count());
    }
    state.SetLabel(
        fmt::format("{}, {}", c.label, per_transaction == rows.size() ? "one transaction" : "1000-row transactions"));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows.size()));
}
// Second argument: rows per transaction, 0 for all in one.
BENCHMARK(BM_index_floor)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 11, 1), {1000, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// What a refresh that finds nothing changed costs at least, over the full
// catalogue loaded once: looking every walked row up by its path and
// comparing it (case 0), or also stamping it with the run's generation as
// the refresh does (case 1), in transactions of 1000 rows.
constexpr const char* LOOK_UP_ROW =
    "SELECT id FROM files WHERE source_id = ?1 AND path = ?2 AND name = ?3 AND extension IS ?4 AND size = 0 AND "
    "modified_at = 0 AND is_hidden = 0 AND is_bundle = 0 AND parent_path IS ?5";
constexpr const char* RESTAMP_ROW =
    "UPDATE files SET index_generation = ?6 WHERE source_id = ?1 AND path = ?2 AND name = ?3 AND extension IS ?4 AND "
    "size = 0 AND modified_at = 0 AND is_hidden = 0 AND is_bundle = 0 AND parent_path IS ?5";

void BM_index_floor_refresh(benchmark::State& state) {
    bool restamp = state.range(0) == 1;
    auto rows = bench::rows_of_tree(bench::index_bench_tree().string());
    auto db = bench::fresh_catalogue("floor-refresh");
    bench::raw_load(db, 1, rows);
    std::int64_t generation = 1;
    for (auto _ : state) {
        ++generation;
        for (std::size_t start = 0; start < rows.size(); start += bench::RAW_ROWS_PER_TRANSACTION) {
            auto end = std::min(rows.size(), start + bench::RAW_ROWS_PER_TRANSACTION);
            auto done = db.with_connection_mut([&](persistence::Connection& conn) -> persistence::DbResult<void> {
                return persistence::in_transaction(
                    conn, [&](persistence::Connection& c) -> persistence::DbResult<void> {
                        auto stmt = c.prepare(restamp ? RESTAMP_ROW : LOOK_UP_ROW);
                        if (!stmt) return std::unexpected(stmt.error());
                        for (std::size_t i = start; i < end; ++i) {
                            const auto& r = rows[i];
                            auto bound = restamp
                                             ? stmt->bind_all(1, r.path, r.name, r.extension, r.parent_path, generation)
                                             : stmt->bind_all(1, r.path, r.name, r.extension, r.parent_path);
                            if (!bound) return std::unexpected(bound.error());
                            auto ran = stmt->execute();
                            if (!ran) return std::unexpected(ran.error());
                            stmt->reset();
                        }
                        return {};
                    });
            });
            if (!done) state.SkipWithError(done.error().display().c_str());
        }
    }
    state.SetLabel(restamp ? "look up and stamp every row" : "look up every row");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows.size()));
}
BENCHMARK(BM_index_floor_refresh)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
