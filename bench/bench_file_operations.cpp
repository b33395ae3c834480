// Local file operations through their commands (catalogue upkeep included),
// each beside the reference tool doing the same work in the same run:
// copying 10,000 small files and one 1 GiB file (cp -r), and a batch rename
// of 10,000 files with its undo.
// Run by hand: quillmoor_bench --benchmark_filter=file_op
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "commands/command_registry.hpp"
#include "commands/file_operations/register.hpp"
#include "operations/lock.hpp"
#include "persistence/db/database.hpp"
#include "persistence/files/writes.hpp"
#include "persistence/sources/write.hpp"
#include "platform/private_temp.hpp"
#include "support/events.hpp"
#include "support/runtime.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillmoor;
using support::json::Json;

constexpr int SMALL_FILES = 10'000;
constexpr std::uintmax_t LARGE_BYTES = 1ull << 30;

// Accepts each event and reports success without passing it on, so the commands have an emitter to
// call while delivery adds nothing to the measured time.
class SilentEmitter final : public events::EventEmitter {
public:
    std::expected<void, std::string> emit(std::string_view, const nlohmann::ordered_json&) override { return {}; }
};

// A catalogue with one local source holding `files` (name, bytes) in "src/".
struct Bench {
    fs::path dir;
    std::string root;
    support::Runtime runtime{2, 2};
    std::shared_ptr<SharedState> state = std::make_shared<SharedState>();
    // Built from the two members above, so it has to stay declared after them: members are
    // initialised in declaration order and destroyed in reverse.
    CommandRegistry registry{runtime, state};
    std::shared_ptr<persistence::store::Database> db;
    // Catalogue ids in the order the files were added; copy_args sends them all, and the rename
    // benchmark pairs each with its index.
    std::vector<std::int64_t> ids;

    explicit Bench(const char* name) {
        auto base = platform::private_temp_dir();
        dir = (base ? *base : fs::temp_directory_path()) / name;
        // A run that was killed leaves its folder behind, since only the destructor removes it;
        // starting empty keeps old files and an old catalogue out of this run.
        fs::remove_all(dir);
        root = (dir / "Library").string();
        // Also creates dir itself, which must exist before the catalogue is opened in it. The
        // catalogue lies beside Library, outside the folder registered as the source.
        fs::create_directories(root + "/src");
        db = std::make_shared<persistence::store::Database>(*persistence::store::Database::open(dir / "catalogue.db"));
        (void)persistence::sources::insert_local_source(*db, "Library", root, {});
        commands::file_operations::register_file_operation_commands(registry);
        state->manage(db);
        // The explicit type argument registers the emitter as the EventEmitter interface instead
        // of as SilentEmitter.
        state->manage<events::EventEmitter>(std::make_shared<SilentEmitter>());
        state->manage(std::make_shared<operations::lock::FileOperationLock>());
    }
    ~Bench() { fs::remove_all(dir); }

    void add(const std::string& name, std::uintmax_t bytes) {
        std::string path = root + "/src/" + name;
        std::ofstream(path).close();
        // Growing an empty file this way writes no data; the new bytes read as zeros. The row is
        // inserted afterwards, when the file already has its final size.
        fs::resize_file(path, bytes);
        ids.push_back(persistence::files::insert_copied_file(*db, path).value_or(0));
    }
    Json copy_args(const std::string& into) { return {{"fileIds", ids}, {"destinationPath", into}}; }
};

// The function statics build and fill the tree on the first call, and later calls return the same
// one. The copy, cp and rename benchmarks share it, so each must leave src/ as it found it.
Bench& small_tree() {
    static Bench bench("bench-file-ops-small");
    static bool filled = [] {
        for (int i = 0; i < SMALL_FILES; ++i) bench.add(fmt::format("file{:05}.txt", i), 1024);
        return true;
    }();
    (void)filled;
    return bench;
}

Bench& large_file() {
    static Bench bench("bench-file-ops-large");
    static bool filled = [] {
        std::string path = bench.root + "/src/big.bin";
        // Real random bytes instead of add(), whose resized file could be one large hole that cp
        // can skip instead of copying.
        std::system(fmt::format("head -c {} /dev/urandom > '{}'", LARGE_BYTES, path).c_str());
        bench.ids.push_back(persistence::files::insert_copied_file(*bench.db, path).value_or(0));
        return true;
    }();
    (void)filled;
    return bench;
}

// Copies into a fresh folder each time; the copies and their rows go after.
void copy_through_command(benchmark::State& state, Bench& bench) {
    std::string into = bench.root + "/copy";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(into);
        fs::create_directories(into);
        (void)invoke_and_wait(bench.registry, "delete_files", {{"fileIds", Json::array()}});
        state.ResumeTiming();
        auto answer = invoke_and_wait(bench.registry, "copy_files", bench.copy_args(into));
        // A call can fail outright or return an answer whose type is not success; both count as a
        // failed copy.
        if (!answer || (*answer)["type"] != "success") state.SkipWithError("copy failed");
        state.PauseTiming();
        (void)bench.db->with_connection_mut(
            [&](persistence::Connection& c) { return c.execute("DELETE FROM files WHERE path LIKE ?1", into + "/%"); });
        state.ResumeTiming();
    }
}

void copy_with_cp(benchmark::State& state, Bench& bench) {
    std::string into = bench.root + "/cp-copy";
    for (auto _ : state) {
        state.PauseTiming();
        // With the target gone, cp -r makes cp-copy the copy of src itself; if it still existed,
        // the files would land in cp-copy/src.
        fs::remove_all(into);
        state.ResumeTiming();
        if (std::system(fmt::format("cp -r '{}/src' '{}'", bench.root, into).c_str()) != 0)
            state.SkipWithError("cp failed");
    }
}

void BM_file_op_copy_small_files(benchmark::State& state) { copy_through_command(state, small_tree()); }
void BM_file_op_copy_small_files_reference_cp(benchmark::State& state) { copy_with_cp(state, small_tree()); }
void BM_file_op_copy_large_file(benchmark::State& state) { copy_through_command(state, large_file()); }
void BM_file_op_copy_large_file_reference_cp(benchmark::State& state) { copy_with_cp(state, large_file()); }

// One batch renames every file; its undo renames them back.
void BM_file_op_batch_rename_and_undo(benchmark::State& state) {
    Bench& bench = small_tree();
    Json list = Json::array();
    // Index 7 turns file00007.txt into renamed00007.txt, so no two new names collide. The list is
    // built once and serves each turn because the undo restores the old names.
    for (std::size_t i = 0; i < bench.ids.size(); ++i)
        list.push_back({{"fileId", bench.ids[i]}, {"newName", fmt::format("renamed{:05}.txt", i)}});
    for (auto _ : state) {
        auto run = invoke_and_wait(bench.registry, "batch_rename", {{"renames", list}});
        if (!run || (*run)["type"] != "success") {
            state.SkipWithError("batch rename failed");
            // Without a successful rename there is no undoId to pass to the undo below.
            break;
        }
        auto undo = invoke_and_wait(bench.registry, "undo_batch_rename", {{"undoId", (*run)["undoId"]}});
        if (!undo || (*undo)["type"] != "success") state.SkipWithError("undo failed");
    }
    // Each turn counts 20,000 items: 10,000 renames and 10,000 renames back.
    state.SetItemsProcessed(state.iterations() * 2 * SMALL_FILES);
}

// Wall-clock time is used because the work happens on the runtime's threads or in a cp child
// process, which the benchmark thread's CPU time would miss.
BENCHMARK(BM_file_op_copy_small_files)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_file_op_copy_small_files_reference_cp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_file_op_copy_large_file)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_file_op_copy_large_file_reference_cp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_file_op_batch_rename_and_undo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
