/*
 * Builds the ground for the file change tests: a folder on disk, a catalogue with a local source
 * pointing at it, and a registry with the change commands. A test changes the folder, calls a
 * command and then compares two lists of lines, one read from its own catalogue and one from a
 * second catalogue that was indexed from scratch. Both use the same source id, root and ignore
 * patterns, so a difference comes from how the rows were written.
 */
#include "change_fixture.hpp"

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/file_changes.hpp"
#include "helpers/job_fixtures.hpp"
#include "indexer/source_sync/index_run.hpp"
#include "operations/lock.hpp"
#include "persistence/db/statement.hpp"
#include "support/error.hpp"

namespace quillmoor::testing {

using persistence::Connection;
using persistence::DbResult;

void put_file(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, so the file is closed and its content written out by the end of
    // this statement. An existing file is overwritten.
    std::ofstream(path) << content;
}

namespace {

// Expects a query with one parameter, the source id, and one text column. The first database error
// ends it and is passed on.
DbResult<std::vector<std::string>> lines_of(Connection& c, const char* sql, std::int64_t source_id) {
    auto stmt = TRY(c.prepare(sql));
    TRY(stmt.bind_all(source_id));
    std::vector<std::string> lines;
    while (TRY(stmt.step())) lines.push_back(TRY(stmt.get<std::string>(0)));
    return lines;
}

void add_local_source(const persistence::store::Database& db, std::int64_t id, const std::string& root,
                      const std::vector<std::string>& patterns) {
    // Patterns are stored as a JSON array in a quoted SQL string, so the single pattern *.tmp
    // becomes '["*.tmp"]', while an empty list is stored as NULL.
    std::string stored = patterns.empty() ? "NULL" : "'" + support::json::Json(patterns).dump() + "'";
    // Running this again for the same id replaces the row, which is how patterns are changed
    // later. Columns not listed here, such as file_count, then fall back to their defaults.
    jobs::exec(db, fmt::format("INSERT OR REPLACE INTO sources (id, type, name, path, created_at, ignore_patterns) "
                               "VALUES ({}, 'local', 'src{}', '{}', 0, {})",
                               id, id, root, stored));
}

} // namespace

// File lines leave out rows that belong to an archive, but the last line counts them: with 2 plain
// files and 3 archive entries it ends in "of 5 rows". Files come first and folders after them,
// each group sorted by path, so equal catalogues give equal lists.
std::vector<std::string> source_state(const persistence::store::Database& db, std::int64_t source_id) {
    auto state = db.with_connection_mut([&](Connection& c) -> DbResult<std::vector<std::string>> {
        auto files = TRY(lines_of(c,
                                  "SELECT printf('file %s|%s|%s|%d|%d|%d|%d|%s', path, name, ifnull(extension, '-'), "
                                  "size, modified_at, is_hidden, is_bundle, parent_path) FROM files "
                                  "WHERE source_id = ?1 AND archive_id IS NULL ORDER BY path",
                                  source_id));
        auto folders = TRY(lines_of(
            c,
            "SELECT printf('folder %s|%s|%s', path, name, parent_path) FROM folders WHERE source_id = ?1 ORDER BY path",
            source_id));
        files.insert(files.end(), folders.begin(), folders.end());
        auto count = TRY(c.query_value<std::int64_t>("SELECT file_count FROM sources WHERE id = ?1", source_id));
        auto rows = TRY(c.query_value<std::int64_t>("SELECT COUNT(*) FROM files WHERE source_id = ?1", source_id));
        files.push_back(fmt::format("count {} of {} rows", count, rows));
        return files;
    });
    // A database error marks the test as failed and yields an empty list instead of reading a
    // missing value.
    EXPECT_TRUE(state) << (state ? "" : state.error().display());
    return state ? *state : std::vector<std::string>{};
}

// The commands find the database, the emitter and the lock through the shared state, so these are
// put in before a test can call anything. The patterns are still empty here, so the source starts
// without any.
ChangeFixture::ChangeFixture() {
    m_state->manage(std::make_shared<persistence::store::Database>(db()));
    m_state->manage<events::EventEmitter>(m_sink);
    m_state->manage(std::make_shared<operations::lock::FileOperationLock>());
    commands::register_file_change_commands(m_registry);
    add_local_source(db(), SOURCE, root().string(), m_patterns);
}

void ChangeFixture::add_source(std::int64_t id, const std::string& folder) { add_local_source(db(), id, folder, {}); }

// Updates both the member, which later index runs use, and the source row. Files already indexed
// are not looked at again until the next run.
void ChangeFixture::set_ignore_patterns(std::vector<std::string> patterns) {
    m_patterns = std::move(patterns);
    add_local_source(db(), SOURCE, root().string(), m_patterns);
}

namespace {

void run_index(support::Runtime& runtime, const persistence::store::Database& db, const std::string& root,
               const std::vector<std::string>& patterns, bool refresh) {
    using namespace indexer::source_sync;
    // The index run gets an emitter of its own, so its events do not mix with those a test reads
    // from sink().
    IndexServices services{
        std::make_shared<RecordingEmitter>(), db, &runtime.blocking_pool(), [] { return false; }, {}, {}, {}};
    IndexRequest request{ChangeFixture::SOURCE, root, patterns, refresh ? IndexMode::Refresh : IndexMode::FirstIndex};
    auto ran = support::block_on(runtime, index_source(std::move(services), std::move(request)));
    // ASSERT_TRUE leaves only this function, which has to return void for it. The calling test
    // goes on with the failure recorded.
    ASSERT_TRUE(ran) << ran.error();
}

} // namespace

void ChangeFixture::index(bool refresh) { run_index(m_runtime, db(), root().string(), m_patterns, refresh); }

// Always a first index into an empty catalogue, so no earlier row can influence the result. The
// catalogue is gone on return, but the lines are copies.
std::vector<std::string> ChangeFixture::fresh_index_state() {
    TempCatalogue fresh;
    add_local_source(fresh.db(), SOURCE, root().string(), m_patterns);
    run_index(m_runtime, fresh.db(), root().string(), m_patterns, false);
    return source_state(fresh.db(), SOURCE);
}

std::string ChangeFixture::call(std::string_view name, const support::json::Json& args) {
    auto out = invoke_and_wait(m_registry, name, args);
    return out ? out->dump() : "error: " + out.error();
}

} // namespace quillmoor::testing
