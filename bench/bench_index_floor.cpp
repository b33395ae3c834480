// What the files table's indexes cost a bulk load: the raw load of the index
// benchmark's rows into `files` with only its primary key, with that key and
// one index at a time, and with every index, each in transactions of 1000
// rows and in one transaction. The gap between the rows shows what keeping
// each index up to date costs an index run, and so how fast any run with
// this schema can be.
// Run by hand: quillmoor_bench --benchmark_filter=index_floor
// (QM_BENCH_INDEX_FILES=1000000 for a million files).
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "index_bench_support.hpp"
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

// Case 0: the key alone; 1..8: the key and one index; 9: every index.
FloorCase floor_case(std::size_t n) {
    const auto& all = every_files_index();
    if (n == 0) return {"primary key only", {}};
    if (n <= all.size()) return {fmt::format("+ {}", all[n - 1].name), {all[n - 1]}};
    return {"every index", all};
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
    for (auto _ : state) {
        state.PauseTiming();
        auto db = floor_catalogue(c);
        state.ResumeTiming();
        bench::raw_load(db, 1, rows, per_transaction);
    }
    state.SetLabel(fmt::format("{}, {}", c.label,
                               per_transaction == rows.size() ? "one transaction" : "1000-row transactions"));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows.size()));
}
// Second argument: rows per transaction, 0 for all in one.
BENCHMARK(BM_index_floor)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 9, 1), {1000, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace
