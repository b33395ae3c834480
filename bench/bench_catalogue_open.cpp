// Opening a catalogue of one million file rows: in the current shape (the
// reference: nothing to migrate), and in an older shape whose `sources`
// table must be rebuilt to admit network shares. Opening runs on the main
// thread before the window shows, so the rebuild's checks must stay small.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "persistence/db/catalogue_check.hpp"
#include "persistence/db/catalogue_copies.hpp"
#include "persistence/db/database.hpp"
#include "persistence/db/log_mark.hpp"
#include "persistence/db/transaction.hpp"

namespace {

using quillmoor::persistence::Connection;
using quillmoor::persistence::store::Database;

constexpr const char* MILLION_FILES = R"sql(
INSERT INTO sources (id, type, name, path, created_at) VALUES (1, 'local', 'big', '/big', 0);
INSERT INTO sources (id, type, name, path, created_at) VALUES (2, 'cloud', 'drive', '/', 0);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000)
INSERT INTO files (source_id, name, extension, path, size, modified_at, parent_path)
SELECT 1 + (i % 10 = 0), 'file' || i || '.txt', 'txt', '/big/d' || (i % 1000) || '/file' || i || '.txt', i, i,
       '/big/d' || (i % 1000) FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
INSERT INTO folders (source_id, path, name, created_at) SELECT 1, '/big/d' || i, 'd' || i, 0 FROM n;
INSERT INTO tags (id, name, created_at) VALUES (1, 'work', 0);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
INSERT INTO file_tags (file_id, tag_id, created_at) SELECT i * 40, 1, 0 FROM n;
UPDATE sources SET file_count = (SELECT COUNT(*) FROM files WHERE source_id = sources.id);
)sql";

// The `sources` table as it was before network shares.
constexpr const char* SOURCES_BEFORE_NETWORK = R"sql(
PRAGMA foreign_keys = OFF;
CREATE TABLE sources_old (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    type TEXT NOT NULL CHECK(type IN ('local', 'cloud')),
    name TEXT NOT NULL, path TEXT, provider TEXT, account_id TEXT UNIQUE, email TEXT, delta_token TEXT,
    sync_status TEXT DEFAULT 'idle', file_count INTEGER NOT NULL DEFAULT 0, last_synced_at INTEGER,
    created_at INTEGER NOT NULL, ignore_patterns TEXT, last_index_duration_ms INTEGER,
    current_generation INTEGER NOT NULL DEFAULT 0);
INSERT INTO sources_old SELECT id, type, name, path, provider, account_id, email, delta_token, sync_status,
    file_count, last_synced_at, created_at, ignore_patterns, last_index_duration_ms, current_generation FROM sources;
DROP TABLE sources;
ALTER TABLE sources_old RENAME TO sources;
CREATE INDEX idx_sources_type ON sources(type);
PRAGMA foreign_keys = ON;
)sql";

std::filesystem::path bench_dir() {
    static std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "qmbench-open-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }();
    return dir;
}

void must(bool ok) {
    if (!ok) std::abort();
}

// Built once in the current shape, then given the older shape when asked;
// both are checkpointed into their main files.
const std::filesystem::path& template_catalogue(bool older_shape) {
    static std::filesystem::path current = [] {
        auto path = bench_dir() / "current.db";
        auto db = Database::open(path);
        must(bool(db));
        must(bool(db->with_connection_mut([](Connection& c) {
            auto ok =
                quillmoor::persistence::in_transaction(c, [](Connection& t) { return t.execute_batch(MILLION_FILES); });
            if (!ok) return ok;
            return c.execute_batch("PRAGMA wal_checkpoint(TRUNCATE);");
        })));
        return path;
    }();
    static std::filesystem::path older = [] {
        auto path = bench_dir() / "older.db";
        std::filesystem::copy_file(current, path);
        auto conn = Connection::open(path);
        must(bool(conn));
        must(bool(conn->execute_batch(SOURCES_BEFORE_NETWORK)));
        must(bool(conn->execute_batch("PRAGMA wal_checkpoint(TRUNCATE);")));
        return path;
    }();
    return older_shape ? older : current;
}

void open_catalogue(benchmark::State& state, bool older_shape) {
    auto run = bench_dir() / "run.db";
    std::optional<Database> db;
    for (auto _ : state) {
        state.PauseTiming();
        db.reset(); // closing is not part of opening
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(run.string() + suffix);
        std::filesystem::copy_file(template_catalogue(older_shape), run);
        state.ResumeTiming();
        auto opened = Database::open(run);
        must(bool(opened));
        db.emplace(std::move(*opened));
    }
}

void BM_OpenCurrentShape(benchmark::State& state) { open_catalogue(state, false); }

// The look before opening (header, log, quick_check) on the same file,
// warm in the page cache as at most starts.
void BM_InspectBeforeOpening(benchmark::State& state) {
    const auto& path = template_catalogue(false);
    for (auto _ : state) {
        auto found = quillmoor::persistence::store::inspect_catalogue(path);
        must(found && found->fault == quillmoor::persistence::store::CatalogueFault::None);
    }
    state.counters["file_mib"] = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
}

// The same look after a quit that sealed the file: only its schema is read.
void BM_InspectAfterSealedQuit(benchmark::State& state) {
    const auto& path = template_catalogue(false);
    quillmoor::persistence::store::mark_log_sealed(path);
    for (auto _ : state) {
        auto found = quillmoor::persistence::store::inspect_catalogue(path);
        must(found && found->fault == quillmoor::persistence::store::CatalogueFault::None);
    }
    std::filesystem::remove(quillmoor::persistence::store::log_mark_path(path));
}

// The daily copy of maintenance: its quick_check and VACUUM INTO.
void BM_KeepRecentCopy(benchmark::State& state) {
    const auto& path = template_catalogue(false);
    std::int64_t day = 0;
    for (auto _ : state) {
        day += 2 * 24 * 3600;
        must(quillmoor::persistence::store::keep_recent_copy(path, day).value_or(false));
    }
}
void BM_OpenSourcesBeforeNetwork(benchmark::State& state) { open_catalogue(state, true); }

} // namespace

BENCHMARK(BM_OpenCurrentShape)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenSourcesBeforeNetwork)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InspectBeforeOpening)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InspectAfterSealedQuit)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_KeepRecentCopy)->Unit(benchmark::kMillisecond)->Iterations(3);
