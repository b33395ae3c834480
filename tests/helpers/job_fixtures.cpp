/*
 * Builds catalogues of a chosen size and shape for background-job tests, and checks what the jobs
 * leave behind. Bulk rows are generated inside SQLite by recursive queries, so large catalogues
 * need just a few statements. Database helpers pass their results through must(), which turns an
 * error into an exception that fails the test. The remaining helpers turn emitted events into a
 * comparable list, poll for a job's end, and provide a small file system that can be filled up.
 */
#include <nlohmann/json.hpp>

#include "helpers/job_fixtures.hpp"

#include <map>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>

#include "helpers/catalogue.hpp"
#include "persistence/db/transaction.hpp"
#include "support/error.hpp"

namespace quillmoor::testing::jobs {

using persistence::Connection;
using persistence::DbResult;

namespace {

// Unwraps a result or throws with `what` in front of the error, so a failed fixture step names
// itself. The `if constexpr` is needed because a void result has no value to move out.
template <class T> T must(DbResult<T> result, const std::string& what) {
    if (!result) throw std::runtime_error(fmt::format("{}: {}", what, result.error().display()));
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

void raw_exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        // SQLite allocates the message, so it is copied and freed before the throw.
        std::string text = message ? message : "sqlite3_exec failed";
        sqlite3_free(message);
        throw std::runtime_error(text);
    }
}

const char* vacuum_pragma(persistence::store::AutoVacuumMode mode) {
    switch (mode) {
    case persistence::store::AutoVacuumMode::None: return "NONE";
    case persistence::store::AutoVacuumMode::Full: return "FULL";
    case persistence::store::AutoVacuumMode::Incremental: return "INCREMENTAL";
    }
    return "NONE";
}

} // namespace

void add_source_with_files(const Database& db, std::int64_t id, std::int64_t rows, ParentPaths parents) {
    bool written = parents == ParentPaths::Written;
    must(db.with_connection_mut([&](Connection& conn) {
        // The source, its files and its count commit together, so no reader sees a count that
        // disagrees with the rows.
        return persistence::in_transaction(conn, [&](Connection& c) -> DbResult<void> {
            TRY(c.execute("INSERT INTO sources (id, type, name, path, created_at) "
                          "VALUES (?1, 'local', 'source ' || ?1, '/src' || ?1, 0)",
                          id));
            // Files are spread over at most 500 folders: for source 1, row 501 becomes
            // /src1/d1/f501.txt, and row 500 lands in d0. Size and modification time both equal
            // the row number. The CASE has no ELSE, so parent_path is NULL when ?3 is false.
            TRY(c.execute(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?2) "
                "INSERT INTO files (source_id, name, extension, path, size, modified_at, parent_path) "
                "SELECT ?1, 'f' || i || '.txt', 'txt', '/src' || ?1 || '/d' || (i % 500) || '/f' || i || '.txt', "
                "i, i, CASE WHEN ?3 THEN '/src' || ?1 || '/d' || (i % 500) END FROM n",
                id, rows, written));
            TRY(c.execute("UPDATE sources SET file_count = file_count + ?2 WHERE id = ?1", id, rows));
            return {};
        });
    }),
         "add source");
}

// Folder numbers start at 1, so source 1 gets /src1/d1, /src1/d2 and so on. The d0 that
// add_source_with_files() uses for every 500th file gets no row here.
void add_folders(const Database& db, std::int64_t id, std::int64_t count) {
    must(db.with_connection_mut([&](Connection& c) {
        return c.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?2) "
                         "INSERT INTO folders (source_id, path, name, created_at) "
                         "SELECT ?1, '/src' || ?1 || '/d' || i, 'd' || i, 0 FROM n",
                         id, count);
    }),
         "add folders");
}

void exec(const Database& db, const std::string& sql) {
    must(db.with_connection_mut([&](Connection& c) { return c.execute_batch(sql); }), sql);
}

std::int64_t query_int(const Database& db, const std::string& sql) {
    return must(db.with_connection_mut([&](Connection& c) { return c.query_value<std::int64_t>(sql); }), sql);
}

std::string query_text(const Database& db, const std::string& sql) {
    return must(db.with_connection_mut([&](Connection& c) { return c.query_value<std::string>(sql); }), sql);
}

// The name is pasted into an SQL literal, so it must not contain a quote.
bool index_exists(const Database& db, const char* name) {
    return query_int(db,
                     fmt::format("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = '{}'", name)) == 1;
}

bool counts_exact(const Database& db) {
    return db.with_connection_mut([](Connection& c) { return file_count_mismatches(c); }).empty();
}

// Built outside the catalogue's own connection with the journal off, so
// the fixture costs one pass of writes; the blobs live in overflow pages
// that the DELETE puts on the free list.
Database open_with_free_pages(const std::filesystem::path& file, persistence::store::AutoVacuumMode mode,
                              std::uint64_t free_bytes) {
    sqlite3* raw = nullptr;
    if (sqlite3_open(file.c_str(), &raw) != SQLITE_OK) throw std::runtime_error("open fixture");
    // Rounds up to whole MiB and adds one to spare: 1.5 MiB rounds to 2 and gives 3 blobs of 1 MiB
    // each.
    std::uint64_t megabytes = (free_bytes + (1u << 20) - 1) / (1u << 20) + 1;
    raw_exec(raw, fmt::format("PRAGMA auto_vacuum = {}; PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;"
                              "CREATE TABLE filler (b BLOB);"
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
                              "INSERT INTO filler SELECT zeroblob(1048576) FROM n;"
                              "DROP TABLE filler;",
                              vacuum_pragma(mode), megabytes));
    // The raw handle is closed before the same file is opened as a catalogue.
    sqlite3_close(raw);
    return must(Database::open(file), "open catalogue");
}

std::vector<std::string> shape_of(const std::vector<RecordingEmitter::Event>& events) {
    std::vector<std::string> shape;
    // Tracks per phase whether it is between its start and its end. A phase never seen before
    // reads as false, so progress ahead of any start fails the check.
    std::map<std::string, bool> running;
    for (const auto& event : events) {
        bool phase_event = event.name.starts_with("migration-");
        std::string phase = phase_event ? event.payload.at("phase").get<std::string>() : "";
        if (event.name == "migration-progress") {
            // EXPECT records the failure without leaving the function, so the caller still gets
            // the full shape to compare.
            EXPECT_TRUE(running[phase]) << "progress outside its phase: " << phase;
            continue;
        }
        if (event.name == "migration-start") running[phase] = true;
        if (event.name == "migration-complete" || event.name == "migration-error") running[phase] = false;
        // A start, two progress events and a completion of phase "copy" become "migration-start
        // copy" and "migration-complete copy".
        shape.push_back(phase_event ? event.name + " " + phase : event.name);
    }
    return shape;
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds deadline) {
    auto give_up = std::chrono::steady_clock::now() + deadline;
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // deadline of zero, and it gets another test after each sleep. The steady clock keeps the
    // deadline unaffected by changes to the system time.
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TmpfsMount::TmpfsMount(std::uint64_t size_bytes) {
    std::string options = fmt::format("size={}", size_bytes);
    // A refused mount is remembered instead of thrown, so a test can ask mounted() and skip
    // itself.
    m_mounted = ::mount("tmpfs", m_dir.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// Lazily, so a connection a finished job has not yet closed cannot keep it busy.
TmpfsMount::~TmpfsMount() {
    // The destructor body runs before members are destroyed, so the mount is detached while m_dir
    // still exists.
    if (m_mounted) ::umount2(m_dir.path().c_str(), MNT_DETACH);
}

} // namespace quillmoor::testing::jobs
