// One remote change batch of 10,000 items written through the prepared
// statements: first as new files, then as moves of the same items, each
// batch in one transaction (rolled back, so every iteration starts alike).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cloud/types.hpp"
#include "persistence/db/database.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/files/remote_changes.hpp"
#include "support/error.hpp"

namespace {

using quillmoor::cloud::types::ChangeItem;
using quillmoor::persistence::Connection;
using quillmoor::persistence::DbResult;
using quillmoor::persistence::store::CloudWriteStatements;
using quillmoor::persistence::store::Database;

// Times how fast a catalogue takes in batches of remote items. The item lists are built before
// timing starts; each iteration then opens a transaction on one shared database, prepares the
// statements, upserts every item and leaves without committing. The second benchmark's extra time
// over the first is therefore the cost of the moves.
constexpr int ITEMS = 10000;

// Built on the first call and shared by both benchmarks. The folder must be declared before the
// database, whose initialiser uses it.
Database& catalogue() {
    static std::filesystem::path dir = [] {
        // mkdtemp overwrites the X's in place, so it needs a writable string and the result is
        // read back from it.
        std::string pattern = (std::filesystem::temp_directory_path() / "qmbench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }();
    static Database db = [] {
        auto opened = Database::open(dir / "quillmoor.db");
        if (!opened) std::abort();
        // Adds the source with id 1, the id run_batches passes with each item.
        auto added = opened->with_connection_mut([](Connection& c) {
            return c.execute(
                "INSERT INTO sources (id, type, name, account_id, created_at) VALUES (1, 'cloud', 'b', 'a', 0)");
        });
        if (!added) std::abort();
        return std::move(*opened);
    }();
    return db;
}

// Item 123 under "/a" gets id "id123" and path "/a/d23/file123.txt", giving 100 folders of 100
// files. The id leaves out the folder, so a second list with another folder names the same items
// elsewhere.
std::vector<ChangeItem> items(const char* folder) {
    std::vector<ChangeItem> out;
    for (int i = 0; i < ITEMS; ++i) {
        auto name = "file" + std::to_string(i) + ".txt";
        out.push_back({"id" + std::to_string(i), name,
                       std::string(folder) + "/d" + std::to_string(i % 100) + "/" + name, "text/plain", i, i});
    }
    return out;
}

// Writes each batch in turn inside one transaction that is then rolled back.
void run_batches(benchmark::State& state, const std::vector<std::vector<ChangeItem>>& batches) {
    for (auto _ : state) {
        auto done = catalogue().with_connection_mut([&](Connection& c) -> DbResult<void> {
            auto tx = TRY(quillmoor::persistence::Transaction::begin(c));
            // Declared after the transaction, so the statements are destroyed before it ends.
            auto writes = TRY(CloudWriteStatements::create(c));
            for (const auto& batch : batches)
                for (const auto& item : batch) TRY(writes.upsert_cloud_file(1, item));
            return {};
        });
        if (!done) state.SkipWithError(done.error().display().c_str());
    }
    // Counts every upsert: two batches make 20,000 items per iteration.
    state.SetItemsProcessed(state.iterations() * ITEMS * static_cast<std::int64_t>(batches.size()));
}

void BM_RemoteBatchInserts(benchmark::State& state) { run_batches(state, {items("/a")}); }
BENCHMARK(BM_RemoteBatchInserts)->Unit(benchmark::kMillisecond);

void BM_RemoteBatchInsertsThenMoves(benchmark::State& state) { run_batches(state, {items("/a"), items("/b")}); }
BENCHMARK(BM_RemoteBatchInsertsThenMoves)->Unit(benchmark::kMillisecond);

} // namespace
