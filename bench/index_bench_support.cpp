/*
 * Supplies the inputs and readings for indexing benchmarks. The file tree and the catalogues lie
 * side by side in one /dev/shm folder named for the user and process. The tree is built on first
 * use and then shared, so changed file times carry over between cases, while a catalogue is wiped
 * and made again at each call. Peak memory is read from /proc/self, and a probe thread times small
 * writes while other work holds the catalogue.
 */
#include "index_bench_support.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "persistence/schema/index_names.hpp"

namespace quillmoor::bench {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t FILES_PER_FOLDER = 1000;

const fs::path& shm_base() {
    static const fs::path base = [] {
        fs::path dir = fmt::format("/dev/shm/quillmoor-bench-{}-{}", ::getuid(), ::getpid());
        fs::create_directory(dir);
        fs::permissions(dir, fs::perms::owner_all);
        // atexit takes a plain function pointer, so this lambda can capture nothing and formats
        // the path again; both formats must stay the same.
        std::atexit([] { fs::remove_all(fmt::format("/dev/shm/quillmoor-bench-{}-{}", ::getuid(), ::getpid())); });
        return dir;
    }();
    return base;
}

} // namespace

std::size_t index_bench_files() {
    const char* value = std::getenv("QM_BENCH_INDEX_FILES");
    return value ? std::strtoull(value, nullptr, 10) : 100000;
}

const fs::path& index_bench_tree() {
    static const fs::path root = [] {
        auto dir = shm_base() / "tree";
        std::size_t files = index_bench_files();
        for (std::size_t f = 0; f < files; ++f) {
            // File 12345 becomes d0012/file0345.txt; each folder is made when its first file comes
            // up.
            auto folder = dir / fmt::format("d{:04}", f / FILES_PER_FOLDER);
            if (f % FILES_PER_FOLDER == 0) fs::create_directories(folder);
            std::ofstream(folder / fmt::format("file{:04}.txt", f % FILES_PER_FOLDER));
        }
        return dir;
    }();
    return root;
}

void change_one_percent(int round) {
    const auto& dir = index_bench_tree();
    // The time depends only on the round, so a repeated round number leaves the files as they
    // were.
    struct timespec times[2] = {{1'000'000 + round, 0}, {1'000'000 + round, 0}};
    for (std::size_t f = 0; f < index_bench_files(); f += 100) {
        auto file =
            dir / fmt::format("d{:04}", f / FILES_PER_FOLDER) / fmt::format("file{:04}.txt", f % FILES_PER_FOLDER);
        if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0)
            throw std::runtime_error("cannot touch " + file.string());
    }
}

persistence::store::Database fresh_catalogue(const std::string& name) {
    // Use a different name for each catalogue held open, and not "tree", which is the folder of
    // the generated files.
    auto dir = shm_base() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto db = persistence::store::Database::open(dir / "quillmoor.db");
    if (!db) throw std::runtime_error(db.error().display());
    auto ready = db->with_connection_mut([](persistence::Connection& c) -> persistence::DbResult<void> {
        namespace names = persistence::index_names;
        for (auto sql : {names::CREATE_FILES_SOURCE_TOP_NAME, names::CREATE_FILES_SOURCE_PARENT_NAME,
                         names::CREATE_FOLDERS_SOURCE_PARENT_NAME, names::CREATE_FILES_SOURCE_GENERATION})
            if (auto made = c.execute_batch(sql); !made) return made;
        auto added = c.execute("INSERT INTO sources (id, type, name, path, created_at) VALUES (1, 'local', 'b', ?1, 0)",
                               index_bench_tree().string());
        if (!added) return std::unexpected(added.error());
        return {};
    });
    if (!ready) throw std::runtime_error(ready.error().display());
    return std::move(*db);
}

// Writing 5 resets VmHWM to the current resident size, so a later reading covers only what
// follows.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::uint64_t peak_rss_bytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    return 0;
}

WriterLockProbe::WriterLockProbe(persistence::store::Database db) : m_db(std::move(db)) {
    const char* every = std::getenv("QM_BENCH_PROBE_MS");
    auto pause = std::chrono::milliseconds(every ? std::strtoll(every, nullptr, 10) : 50);
    m_thread = std::thread([this, pause] {
        for (std::int64_t n = 0;; ++n) {
            auto asked = std::chrono::steady_clock::now();
            m_db.with_connection_mut([n](persistence::Connection& c) {
                return c.execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('bench_probe', ?1)", n);
            });
            auto waited =
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - asked);
            // Only this thread stores the maximum, so a separate load and store lose nothing.
            if (waited.count() > m_longest_us.load()) m_longest_us.store(waited.count());
            // A long pause (the probe switched off) still ends with the benchmark.
            std::unique_lock lock(m_mutex);
            // The flag is tested before sleeping, so a stop set during the write ends the thread
            // without another pause.
            if (m_woken.wait_for(lock, pause, [this] { return m_stop; })) return;
        }
    });
}

WriterLockProbe::~WriterLockProbe() {
    {
        // Setting the flag under the mutex keeps the wake-up from falling between the thread's
        // test and its sleep. The join then waits out a running write before the members go.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_woken.notify_all();
    m_thread.join();
}

} // namespace quillmoor::bench
