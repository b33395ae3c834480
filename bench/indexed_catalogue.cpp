/*
 * Makes a catalogue by running the indexer over a generated tree of empty files, then the deferred
 * migrations. The work happens once per process, on the first request, and the open database is
 * kept in a static. The tree is deleted after indexing, so the rows name files that are no longer
 * on disk. Failures of the steps checked here are thrown as runtime_error.
 */
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "indexer/source_sync/index_run.hpp"
#include "maintenance/deferred_migrations.hpp"
#include "million_catalogue.hpp"
#include "support/events.hpp"
#include "support/runtime.hpp"
#include "varied_names.hpp"

namespace quillmoor::bench {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t HIDDEN_EVERY = 20;

class NullEmitter final : public events::EventEmitter {
public:
    std::expected<void, std::string> emit(std::string_view, const nlohmann::ordered_json&) override { return {}; }
};

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("indexed catalogue: " + what); }

fs::path private_shm_folder() {
    fs::path dir = fmt::format("/dev/shm/quillmoor-pages-{}-{}", ::getuid(), ::getpid());
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all);
    std::atexit([] { fs::remove_all(fmt::format("/dev/shm/quillmoor-pages-{}-{}", ::getuid(), ::getpid())); });
    return dir;
}

// Hidden names repeat (fifty of them), so the hidden rows hold ties too.
void make_tree(const fs::path& root, std::size_t files) {
    for (std::size_t i = 0; i < files; ++i) {
        auto folder = root / varied_folder(i);
        // Relies on varied_folder giving one folder to each run of VARIED_FILES_PER_FOLDER
        // numbers.
        if (i % VARIED_FILES_PER_FOLDER == 0) fs::create_directories(folder);
        // Numbers 7, 27, 47 and so on are hidden; 67 gives a dot, varied_word(22) and 17.
        auto name = i % HIDDEN_EVERY == 7 ? fmt::format(".{}{}", varied_word(i / 3), i % 50) : varied_name(i);
        // Without O_EXCL, a name that repeats within a folder opens the file already there instead
        // of failing.
        int fd = ::open((folder / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0) fail("cannot create " + name);
        ::close(fd);
    }
}

void index_tree(const persistence::store::Database& db, const fs::path& root) {
    auto ready = db.with_connection_mut([&](persistence::Connection& c) -> persistence::DbResult<void> {
        TRY(c.execute("INSERT INTO sources (id, type, name, path, created_at) VALUES (1, 'local', 'pages', ?1, 0)",
                      root.string()));
        // Stored before the run starts, so that the first index already takes in the dot files.
        TRY(c.execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('index_hidden_files', 'true')"));
        return {};
    });
    if (!ready) fail(ready.error().display());
    support::Runtime runtime(2, 4);
    using indexer::source_sync::IndexMode;
    indexer::source_sync::IndexServices services{
        std::make_shared<NullEmitter>(), db, &runtime.blocking_pool(), [] { return false; }, {}, {}, {}};
    indexer::source_sync::IndexRequest request{1, root.string(), {}, IndexMode::FirstIndex};
    auto indexed =
        support::block_on(runtime, indexer::source_sync::index_source(std::move(services), std::move(request)));
    if (!indexed) fail(indexed.error());
}

persistence::store::Database open_or_make() {
    const char* kept = std::getenv("QM_BENCH_PAGE_CATALOGUE");
    fs::path path = kept ? fs::path(kept) : private_shm_folder() / "quillmoor.db";
    // Must be asked before the open, which creates a missing file.
    bool fresh = !fs::exists(path);
    auto db = persistence::store::Database::open(path);
    if (!db) fail(db.error().display());
    if (fresh) {
        auto tree = path.parent_path() / fmt::format("tree-{}", ::getpid());
        make_tree(tree, indexed_catalogue_files());
        index_tree(*db, tree);
        fs::remove_all(tree);
    }
    NullEmitter emitter;
    // Runs for a kept catalogue too, so one made earlier also gets its deferred migrations.
    persistence::deferred::run_deferred_migrations(*db, emitter);
    return std::move(*db);
}

} // namespace

// This is the number asked for, not a count of rows: with a kept catalogue the variable has to
// match the value it was made with.
std::size_t indexed_catalogue_files() {
    const char* value = std::getenv("QM_BENCH_PAGE_FILES");
    return value ? std::strtoull(value, nullptr, 10) : 1'000'000;
}

persistence::store::Database& indexed_file_catalogue() {
    static persistence::store::Database db = open_or_make();
    return db;
}

} // namespace quillmoor::bench
