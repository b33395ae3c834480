/*
 * Fills a temporary catalogue with several sources of generated rows, then lets a test choose the
 * planner's statistics, read query plans and list the SQL that some work ran. The constructor adds
 * sources first, then indexes, rows, tags and the name index, since each step builds on ids or
 * rows from before it. Recording works through an SQLite trace hook installed on new connections,
 * which reports to one process-wide Recording behind a mutex. Setup failures throw through the
 * must helpers, so a half-built catalogue never reaches a test.
 */
#include "helpers/built_catalogue.hpp"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>
#include <sqlite3.h>

#include "models/change_item.hpp"
#include "models/file_entry.hpp"
#include "persistence/db/space.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/files/index_writes.hpp"
#include "persistence/files/remote_changes.hpp"
#include "persistence/schema/index_names.hpp"
#include "persistence/schema/name_trigrams.hpp"
#include "persistence/sources/write.hpp"
#include "persistence/tags/tags.hpp"
#include "support/error.hpp"

namespace quillmoor::testing {

namespace {

using persistence::Connection;
using persistence::DbResult;

// Throws instead of using a gtest assertion, because the callers include constructors and
// functions that return values, where a fatal assertion does not compile.
void must(bool ok, std::string_view what, std::string_view why) {
    if (!ok) throw std::runtime_error(fmt::format("{}: {}", what, why));
}

// Unwraps a result or throws with its error text. The constexpr branch drops the return for a void
// result, which has no value to move out; the overload below does the same for database errors.
template <class T> T must(std::expected<T, std::string> result, std::string_view what) {
    must(result.has_value(), what, result ? "" : result.error());
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

template <class T> T must(persistence::DbResult<T> result, std::string_view what) {
    must(result.has_value(), what, result ? "" : result.error().display());
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// A walked tree: folders of 50 files, every tenth file hidden (as dot files
// come in a home folder), names that share words.
std::vector<models::file_entry::FileEntry> walked_entries(std::string_view root, std::int64_t rows) {
    // Names and folders follow from the row number, so each run gives the same tree. Row 0 is the
    // hidden "d0/.report 0 draft.txt" and row 51 is "d1/report 51 draft.txt", both below root.
    std::vector<models::file_entry::FileEntry> entries;
    for (std::int64_t i = 0; i < rows; ++i) {
        bool hidden = i % 10 == 0;
        std::string name = fmt::format("{}report {} draft.txt", hidden ? "." : "", i);
        std::string path = fmt::format("{}/d{}/{}", root, i / 50, name);
        entries.push_back({name, path, "txt", static_cast<std::uint64_t>(i), 1700000000 + i, hidden, false});
    }
    return entries;
}

// Synchronised rows, as a cloud or share sync writes them: in pages, each
// one transaction of the change-batch writer.
void write_remote_rows(persistence::store::Database& db, std::int64_t source_id, std::string_view id_prefix,
                       std::int64_t rows) {
    constexpr std::int64_t PAGE = 500;
    // Each pass covers one page, and the inner bound cuts the last one short: 1200 rows give pages
    // from 0, 500 and 1000, the last with 200 rows. With zero rows nothing is written.
    for (std::int64_t start = 0; start < rows; start += PAGE) {
        auto written = db.with_connection_mut([&](Connection& c) -> DbResult<void> {
            auto tx = TRY(persistence::Transaction::begin(c));
            {
                // The inner block ends the life of the prepared statements before the transaction
                // commits.
                auto writes = TRY(
                    persistence::store::CloudWriteStatements::create(c, persistence::store::CountUpdates::PerBatch));
                for (std::int64_t i = start; i < std::min(rows, start + PAGE); ++i) {
                    models::change_item::ChangeItem item;
                    // Padding to eight digits keeps the ids in numeric order when compared as
                    // text: prefix "id:" and row 42 give "id:00000042".
                    item.remote_id = fmt::format("{}{:08}", id_prefix, i);
                    item.name = fmt::format("{}photo {}.jpg", i % 20 == 0 ? "." : "", i);
                    item.path = fmt::format("/Photos/{}/{}", i / 100, item.name);
                    item.size = i;
                    item.modified_at = 1700000000 + i;
                    TRY(writes.upsert_cloud_file(source_id, item));
                }
                // Count changes are gathered per batch, so they are flushed here, inside the
                // transaction that holds the rows they count.
                TRY(writes.flush_counts());
            }
            return tx.commit();
        });
        must(written, "write remote rows");
    }
}

void tag_some(persistence::store::Database& db) {
    auto tagged = db.with_connection_mut([](Connection& c) -> DbResult<void> {
        auto made = persistence::tags::create_tag(c, "keep");
        // create_tag fails with another error type, so its error is wrapped to fit the DbResult
        // this lambda returns.
        if (!made) return std::unexpected(persistence::DbError::access(made.error()));
        std::int64_t tag_id = made->id;
        // Picks about one row in seven by id, whatever its source, so the tag spreads over local
        // and remote rows alike. The ids are collected in full before apply_tags starts to write.
        auto ids = TRY(c.prepare("SELECT id FROM files WHERE id % 7 = 0")).collect([](const persistence::Statement& s) {
            return s.get<std::int64_t>(0);
        });
        std::vector<std::int64_t> file_ids = TRY(std::move(ids));
        std::vector<std::int64_t> tag_ids{tag_id};
        return persistence::tags::apply_tags(c, file_ids, tag_ids);
    });
    must(tagged, "tag files");
}

// What the trace of every connection collects while a recording runs.
struct Recording {
    std::mutex lock;
    bool on = false;
    std::vector<std::string> statements;
};

// A function-local static is initialised once even when threads race to it, and it can be reached
// from the C callbacks, which are given no context pointer.
Recording& recording() {
    static Recording r;
    return r;
}

// SQLite calls this when a statement finishes, on the thread that ran it, hence the lock. For a
// profile event the third argument is the statement; sqlite3_sql returns its text with the
// placeholders unexpanded, so runs that differ only in bound values count as one.
int on_statement_end(unsigned, void*, void* statement, void*) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    if (!sql) return 0;
    auto& r = recording();
    std::lock_guard guard(r.lock);
    if (r.on && std::find(r.statements.begin(), r.statements.end(), sql) == r.statements.end())
        r.statements.emplace_back(sql);
    return 0;
}

// Has the shape of an SQLite extension entry point and runs for each connection opened after
// registration. Anything but SQLITE_OK here would make that open fail.
int trace_connection(sqlite3* db, const char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, on_statement_end, nullptr);
    return SQLITE_OK;
}

} // namespace

BuiltCatalogue::Traced::Traced() {
    // Registered once per process; SQLite ignores a second registration.
    must(sqlite3_auto_extension(reinterpret_cast<void (*)()>(trace_connection)) == SQLITE_OK, "trace", "register");
}

std::vector<std::string> BuiltCatalogue::statements_run_by(const std::function<void()>& work) {
    auto& r = recording();
    {
        // The lock is released before work runs: the trace callback takes the same non-recursive
        // mutex, so holding it across the call would deadlock.
        std::lock_guard guard(r.lock);
        r.statements.clear();
        r.on = true;
    }
    work();
    std::lock_guard guard(r.lock);
    r.on = false;
    // The result is moved out before the guard is destroyed, so the list is still protected while
    // it is taken.
    return std::move(r.statements);
}

std::string_view statistics_name(Statistics statistics) {
    switch (statistics) {
    case Statistics::None: return "no statistics";
    case Statistics::Optimize: return "statistics of the periodic optimize";
    case Statistics::Full: return "a full ANALYZE";
    }
    return "?";
}

// With the default 6000 rows the cloud account gets 3000, the share 1500, the second local source
// 600 and the second share 300. Rows go in after the indexes exist, so SQLite maintains those
// indexes on each insert.
BuiltCatalogue::BuiltCatalogue(std::int64_t rows) {
    auto& db = m_catalogue.db();
    namespace sources = persistence::sources;
    m_sources.local = must(sources::insert_local_source(db, "Home", "/home/u", {}), "local source").id;
    m_sources.cloud = must(sources::insert_cloud_source(db, "Drive", models::source::CloudProvider::Dropbox,
                                                        "dbid:acct", std::nullopt),
                           "cloud source")
                          .id;
    m_sources.share = must(sources::insert_network_source(db, {"Team", "webdav", "dav://team", "https://team",
                                                               support::json::Json::object(), std::nullopt}),
                           "share source")
                          .id;
    // What the deferred migrations build after the first start.
    for (const char* index : {persistence::index_names::CREATE_FILES_SOURCE_TOP_NAME,
                              persistence::index_names::CREATE_FILES_SOURCE_SHOWN_NAME,
                              persistence::index_names::CREATE_FILES_SOURCE_PARENT_NAME,
                              persistence::index_names::CREATE_FOLDERS_SOURCE_PARENT_NAME,
                              persistence::index_names::CREATE_FILES_SOURCE_GENERATION})
        must(db.with_connection_mut([&](Connection& c) { return c.execute_batch(index); }), "deferred index");
    must(persistence::files::insert_files_into_db(db, m_sources.local, walked_entries("/home/u", rows), 1),
         "first index");
    write_remote_rows(db, m_sources.cloud, "id:", rows / 2);
    write_remote_rows(db, m_sources.share, "/Team/", rows / 4);
    // Smaller sources beside them, as a catalogue gathers them.
    auto work = must(sources::insert_local_source(db, "Work", "/srv/work", {}), "second local source").id;
    must(persistence::files::insert_files_into_db(db, work, walked_entries("/srv/work", rows / 10), 1), "second index");
    auto archive = must(sources::insert_network_source(db, {"Archive", "s3", "s3://archive", "https://archive",
                                                            support::json::Json::object(), std::nullopt}),
                        "second share")
                       .id;
    write_remote_rows(db, archive, "/Archive/", rows / 20);
    // Runs after the last source is filled, since it selects among the file rows present at that
    // moment.
    tag_some(db);
    must(persistence::name_trigrams::build_name_trigram_index(db), "name index");
}

// Goes through the empty state first, whichever one is asked for, so nothing from an earlier call
// is left to mix with the new statistics.
void BuiltCatalogue::set_statistics(Statistics statistics) {
    auto& db = m_catalogue.db();
    must(db.with_connection_mut([](Connection& c) -> DbResult<void> {
        auto has_stats = TRY(c.query_value<bool>(
            "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_stat1')"));
        // sqlite_stat1 exists only once an ANALYZE has created it, and deleting from a missing
        // table would be an error.
        if (has_stats) TRY(c.execute_batch("DELETE FROM sqlite_stat1;"));
        // The planner rereads what is stored.
        return c.execute_batch("ANALYZE sqlite_schema;");
    }),
         "drop statistics");
    if (statistics == Statistics::Optimize) must(persistence::store::run_periodic_maintenance(db), "optimize");
    // A limit of zero removes the sampling cap, which is a setting of the connection and could
    // otherwise linger from a maintenance pass, so ANALYZE reads the indexes in full.
    if (statistics == Statistics::Full)
        must(db.with_connection_mut(
                 [](Connection& c) { return c.execute_batch("PRAGMA analysis_limit = 0; ANALYZE;"); }),
             "analyze");
    // A state is what it says only when the planner really has (or lacks) the files table's statistics.
    auto rows = must(db.with_connection_mut([](Connection& c) -> DbResult<std::int64_t> {
        // A missing table counts as zero rows, which is the expected answer for None.
        if (!TRY(c.query_value<bool>(
                "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_stat1')")))
            return 0;
        return c.query_value<std::int64_t>("SELECT COUNT(*) FROM sqlite_stat1 WHERE tbl = 'files'");
    }),
                     "read statistics");
    // Both sides must agree: None with 3 rows for files throws, and so does Full with 0.
    must((rows > 0) == (statistics != Statistics::None), "statistics", statistics_name(statistics));
}

// A temporary table is visible only to the connection that made it, so the table is created and
// the statement explained on the same one.
std::string BuiltCatalogue::plan(std::string_view sql) {
    return must(m_catalogue.db().with_connection_mut([&](Connection& c) -> DbResult<std::string> {
        // The sweep fills a temporary table of its own and drops it after:
        // made again, empty, so that its statements can be explained.
        if (sql.find("temp.stale_files") != std::string_view::npos)
            TRY(c.execute_batch("CREATE TEMP TABLE IF NOT EXISTS stale_files (id INTEGER PRIMARY KEY)"));
        // EXPLAIN QUERY PLAN describes the statement without running it, so a recorded statement
        // can be passed with its placeholders unbound and changes no data. Column 3 of each result
        // row is the readable detail text.
        auto stmt = TRY(c.prepare(fmt::format("EXPLAIN QUERY PLAN {}", sql)));
        std::string text;
        while (TRY(stmt.step())) text += TRY(stmt.get<std::string>(3)) + "\n";
        return text;
    }),
                "explain");
}

} // namespace quillmoor::testing
