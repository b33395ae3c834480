/*
 * Writes sources and files straight into a test catalogue by SQL, and counts statements through
 * SQLite's trace hook. Database errors become test failures with the error's text, after which the
 * helpers with a result answer a fallback value, so the test runs on.
 */
#include "helpers/tag_catalogue.hpp"

#include <sqlite3.h>

namespace quillmoor::testing {

using persistence::Connection;

std::int64_t TagCatalogue::add_source(std::string_view name) {
    auto id = db().with_connection_mut([&](Connection& c) -> persistence::DbResult<std::int64_t> {
        TRY(c.execute("INSERT INTO sources (type, name, created_at) VALUES ('local', ?1, 0)", name));
        return c.last_insert_rowid();
    });
    EXPECT_TRUE(id) << id.error().display();
    return id.value_or(0);
}

std::int64_t TagCatalogue::add_file(std::int64_t source_id, std::string_view path) {
    auto id = db().with_connection_mut([&](Connection& c) -> persistence::DbResult<std::int64_t> {
        // "/r/a.txt" gives "a.txt"; without a slash rfind answers npos, npos + 1 wraps to 0 and
        // the whole path is the name.
        auto name = path.substr(path.rfind('/') + 1);
        TRY(c.execute("INSERT INTO files (source_id, name, path, size, modified_at) VALUES (?1, ?2, ?3, 0, 0)",
                      source_id, name, path));
        auto file_id = c.last_insert_rowid();
        // Keeps the stored count in step with the row just added; expect_counts_hold() relies on
        // this.
        TRY(c.execute("UPDATE sources SET file_count = file_count + 1 WHERE id = ?1", source_id));
        return file_id;
    });
    EXPECT_TRUE(id) << id.error().display();
    return id.value_or(0);
}

void TagCatalogue::delete_files(std::int64_t source_id) {
    auto done = db().with_connection_mut([&](Connection& c) -> persistence::DbResult<void> {
        TRY(c.execute("DELETE FROM files WHERE source_id = ?1", source_id));
        TRY(c.execute("UPDATE sources SET file_count = 0 WHERE id = ?1", source_id));
        return {};
    });
    EXPECT_TRUE(done) << done.error().display();
}

std::int64_t TagCatalogue::count(std::string_view sql) {
    auto n = db().with_connection_mut([&](Connection& c) { return c.query_value<std::int64_t>(sql); });
    EXPECT_TRUE(n) << sql << ": " << n.error().display();
    // A failed query gives -1, which cannot be mistaken for a count of zero rows.
    return n.value_or(-1);
}

void TagCatalogue::expect_counts_hold() {
    db().with_connection_mut([](Connection& c) -> persistence::DbResult<void> {
        EXPECT_TRUE(file_count_mismatches(c).empty());
        return {};
    });
}

// SQLite keeps the pointer to this object until the destructor clears the hook, so the object must
// stay in place and the connection must outlive it. A connection has one trace hook: a second
// counter on it would replace the first.
StatementCounter::StatementCounter(Connection& conn, std::string needle) : m_conn(conn), m_needle(std::move(needle)) {
    sqlite3_trace_v2(m_conn.raw(), SQLITE_TRACE_STMT, &StatementCounter::on_trace, this);
}

StatementCounter::~StatementCounter() { sqlite3_trace_v2(m_conn.raw(), 0, nullptr, nullptr); }

// Called as a statement starts, with its SQL text as the last argument. A statement adds one
// however often the needle occurs in it, and the match is case-sensitive.
int StatementCounter::on_trace(unsigned, void* self, void*, void* sql) {
    auto* counter = static_cast<StatementCounter*>(self);
    if (std::string_view(static_cast<const char*>(sql)).find(counter->m_needle) != std::string_view::npos)
        ++counter->m_count;
    return 0;
}

} // namespace quillmoor::testing
