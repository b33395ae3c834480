/*
 * Opens temporary catalogues for tests and turns database contents into plain text that can be
 * compared. Both catalogue_snapshot and schema_shape list the tables through user_tables and print
 * query results through rows_of, which renders one value at a time. Queries are given a fixed
 * order where it matters, so equal states give equal text. A database error is thrown with the
 * name of the step that failed.
 */
#include "helpers/catalogue.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

namespace quillmoor::testing {

using persistence::Connection;
using persistence::SqlValue;
using persistence::Statement;

namespace {

template <class T> T must(persistence::DbResult<T> result, const char* what) {
    if (!result) throw std::runtime_error(fmt::format("{}: {}", what, result.error().display()));
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Returns the opened database by value so that the TempCatalogue constructor can initialise its
// member directly and a failed open throws from there.
persistence::store::Database open_in(const TempDir& dir) {
    return must(persistence::store::Database::open(dir / "quillmoor.db"), "open catalogue");
}

// Keeps values of different types apart in the text: NULL, the number 1 and the string '1' all
// render differently. A blob appears as its byte count, so 16 bytes give blob[16].
std::string render(const SqlValue& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>)
                return "NULL";
            else if constexpr (std::is_same_v<V, std::string>)
                return "'" + v + "'";
            else if constexpr (std::is_same_v<V, persistence::Blob>)
                return fmt::format("blob[{}]", v.bytes.size());
            else
                return fmt::format("{}", v);
        },
        value.storage());
}

// Every row of a query, each column rendered, one line per row.
std::string rows_of(Connection& conn, const std::string& sql) {
    auto stmt = must(conn.prepare(sql), sql.c_str());
    std::string out;
    while (must(stmt.step(), sql.c_str())) {
        for (int i = 0; i < stmt.column_count(); ++i)
            out += (i ? " | " : "") + render(must(stmt.get<SqlValue>(i), "column"));
        out += "\n";
    }
    return out;
}

// Reads all names before returning, so callers can run other queries per table without this one
// still open. SQLite's own tables that appear in sqlite_master, such as sqlite_sequence, are
// included.
std::vector<std::string> user_tables(Connection& conn) {
    auto stmt = must(conn.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"), "tables");
    return must(stmt.collect([](const Statement& s) { return s.get<std::string>(0); }), "tables");
}

} // namespace

// m_dir is declared before m_db, so the folder exists when the database opens and is removed only
// after the database has been destroyed.
TempCatalogue::TempCatalogue() : m_db(open_in(m_dir)) {}

void write_sql_fixture(const std::filesystem::path& db_path, const std::filesystem::path& fixture) {
    std::ifstream in(fixture);
    if (!in) throw std::runtime_error("cannot read " + fixture.string());
    std::stringstream sql;
    sql << in.rdbuf();
    auto conn = must(Connection::open(db_path), "open fixture file");
    must(conn.execute_batch(sql.str()), fixture.c_str());
}

std::vector<CountMismatch> file_count_mismatches(Connection& conn) {
    // The subquery counts per source and yields 0 for one without files, so a stored count of 3
    // with no rows is reported as 3 against 0.
    auto stmt = must(conn.prepare("SELECT s.id, s.file_count, (SELECT COUNT(*) FROM files f WHERE f.source_id = s.id) "
                                  "FROM sources s ORDER BY s.id"),
                     "counts");
    std::vector<CountMismatch> out;
    while (must(stmt.step(), "counts")) {
        CountMismatch row{must(stmt.get<std::int64_t>(0), "id"), must(stmt.get<std::int64_t>(1), "stored"),
                          must(stmt.get<std::int64_t>(2), "actual")};
        if (row.stored != row.actual) out.push_back(row);
    }
    return out;
}

std::string catalogue_snapshot(Connection& conn) {
    std::string out = rows_of(conn, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
    // Rowid order makes the dump independent of the plan SQLite picks for the scan.
    for (const auto& table : user_tables(conn))
        out += "== " + table + "\n" + rows_of(conn, fmt::format("SELECT * FROM \"{}\" ORDER BY rowid", table));
    return out;
}

std::string schema_shape(Connection& conn) {
    std::string out;
    // Indexes made by CREATE INDEX print their name. Those behind a UNIQUE or PRIMARY KEY
    // constraint have automatic numbered names, so their origin stands in: a unique email column
    // gives 'u' | 1 | 0 | 'email BINARY 0'. Filtering on x.key leaves out the columns SQLite
    // appends to reach the row.
    for (const auto& table : user_tables(conn)) {
        // SQLite creates this table itself for AUTOINCREMENT, so it is not part of the declared
        // shape.
        if (table == "sqlite_sequence") continue;
        out += "== " + table + "\n";
        out += rows_of(
            conn,
            fmt::format("SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('{}')", table));
        // Sorted by column, so the order in which the foreign keys were declared does not show.
        out += rows_of(conn,
                       fmt::format("SELECT \"from\", \"table\", \"to\", on_delete FROM pragma_foreign_key_list('{}') "
                                   "ORDER BY \"from\"",
                                   table));
        // Named indexes by name; constraint indexes by what they cover.
        out += rows_of(
            conn,
            fmt::format("SELECT CASE WHEN il.origin = 'c' THEN il.name ELSE il.origin END, il.\"unique\", il.partial, "
                        "(SELECT group_concat(x.name || ' ' || x.coll || ' ' || x.\"desc\", ', ') FROM "
                        "pragma_index_xinfo(il.name) x "
                        " WHERE x.key = 1) FROM pragma_index_list('{}') il ORDER BY 1, 4",
                        table));
    }
    return out;
}

} // namespace quillmoor::testing
