#include <gtest/gtest.h>

#include <fmt/format.h>
#include <sqlite3.h>

#include "helpers/temp_dir.hpp"
#include "persistence/db/connection.hpp"
#include "persistence/schema/table_rebuild.hpp"

using namespace quillmoor;
using persistence::Connection;
namespace qmt = quillmoor::testing;

namespace {

// A parent with an AUTOINCREMENT key and two tables that refer to it: one
// through an index on the referring column, one without.
void create_family(Connection& conn, int children) {
    ASSERT_TRUE(conn.execute_batch(fmt::format(
        "CREATE TABLE parent (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL);"
        "CREATE TABLE indexed_child (id INTEGER PRIMARY KEY, parent_id INTEGER NOT NULL REFERENCES parent(id), "
        "note TEXT, UNIQUE(parent_id, note));"
        "CREATE TABLE plain_child (id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES parent(id));"
        "INSERT INTO parent (id, name) VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd'), (5, 'e');"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
        "INSERT INTO indexed_child (parent_id, note) SELECT 1 + i % 3, 'n' || i FROM n;"
        "INSERT INTO plain_child (parent_id) VALUES (1), (4), (NULL);"
        "PRAGMA foreign_keys = ON;",
        children)));
}

persistence::TableRebuild parent_rebuild(std::vector<std::string> after = {}) {
    return {"parent", "CREATE TABLE parent_new (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, extra TEXT)",
            std::move(after)};
}

std::int64_t count(Connection& conn, const char* sql) { return conn.query_value<std::int64_t>(sql).value(); }

// Every VM step of every statement the connection runs, nested ones included.
int on_profile(unsigned, void* total, void* stmt, void*) {
    *static_cast<std::int64_t*>(total) +=
        sqlite3_stmt_status(static_cast<sqlite3_stmt*>(stmt), SQLITE_STMTSTATUS_VM_STEP, 0);
    return 0;
}

std::int64_t steps_to_rebuild_parent(int children) {
    qmt::TempDir dir;
    auto conn = Connection::open(dir / "family.db").value();
    create_family(conn, children);
    std::int64_t steps = 0;
    sqlite3_trace_v2(conn.raw(), SQLITE_TRACE_PROFILE, on_profile, &steps);
    EXPECT_TRUE(persistence::rebuild_table(conn, parent_rebuild()));
    sqlite3_trace_v2(conn.raw(), 0, nullptr, nullptr);
    return steps;
}

} // namespace

// The check looks at the references once, after the copy, and only at
// those into the rebuilt table: a rebuild that would leave one dangling
// is undone, while references that dangled before are no reason to refuse.
TEST(TableRebuild, RefusesOnlyReferencesTheRebuildWouldBreak) {
    struct Case {
        const char* name;
        const char* before;
        std::vector<std::string> after;
        bool rebuilt;
        std::int64_t parents;
    } cases[] = {
        {"a plain rebuild", "", {}, true, 5},
        {"a row referred to through an index, lost", "", {"DELETE FROM parent WHERE id = 3"}, false, 5},
        {"a row referred to without an index, lost", "", {"DELETE FROM parent WHERE id = 4"}, false, 5},
        {"a row nobody refers to, lost", "", {"DELETE FROM parent WHERE id = 5"}, true, 4},
        {"references dangling before",
         "PRAGMA foreign_keys = OFF; INSERT INTO plain_child (parent_id) VALUES (9); "
         "INSERT INTO indexed_child (parent_id, note) VALUES (8, 'x'); PRAGMA foreign_keys = ON;",
         {},
         true,
         5},
        {"a new one beside old ones",
         "PRAGMA foreign_keys = OFF; INSERT INTO plain_child (parent_id) VALUES (9); "
         "PRAGMA foreign_keys = ON;",
         {"DELETE FROM parent WHERE id = 1"},
         false,
         5},
    };
    for (const auto& c : cases) {
        qmt::TempDir dir;
        auto conn = Connection::open(dir / "family.db").value();
        create_family(conn, 30);
        ASSERT_TRUE(conn.execute_batch(c.before)) << c.name;
        auto done = persistence::rebuild_table(conn, parent_rebuild(c.after));
        EXPECT_EQ(bool(done), c.rebuilt) << c.name;
        if (!done) {
            EXPECT_NE(done.error().display().find("would break"), std::string::npos) << c.name;
        }
        EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM parent"), c.parents) << c.name;
        EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM pragma_table_info('parent') WHERE name = 'extra'"),
                  c.rebuilt ? 1 : 0)
            << c.name;
        EXPECT_EQ(count(conn, "PRAGMA foreign_keys"), 1) << c.name;
    }
}

// Opening an older catalogue rebuilds small tables that millions of rows
// refer to: the check must not grow with the referring rows.
TEST(TableRebuild, CheckDoesNotGrowWithTheReferringRows) {
    auto small = steps_to_rebuild_parent(100);
    auto large = steps_to_rebuild_parent(20100);
    EXPECT_LT(large - small, 20000) << "steps for 100 referring rows: " << small << ", for 20100: " << large;
}
