/*
 * Checks a Connection and its prepared statements directly on a scratch file, with no pool in
 * between: binding and reading values, the wording of errors, reuse and interrupts. One small
 * table with a text key and nullable columns supplies the type mismatches, nulls and constraint
 * failures. A statement is used in the order bind, step, get, with a reset before it is bound
 * again. Results are dereferenced unchecked where failure is not the point of the test.
 */
#include <gtest/gtest.h>

#include <limits>

#include "helpers/loop_volume.hpp"
#include "helpers/temp_dir.hpp"
#include "persistence/db/connection.hpp"
#include "support/error.hpp"

using namespace quillmoor;
using persistence::Connection;
using persistence::DbError;
using persistence::DbErrorKind;

namespace {

Connection scratch(const quillmoor::testing::TempDir& dir) {
    auto conn = *Connection::open(dir / "scratch.db");
    // EXPECT rather than ASSERT, because a function that returns a value cannot use the latter.
    EXPECT_TRUE(conn.execute_batch("CREATE TABLE t (k TEXT PRIMARY KEY, n INTEGER, r REAL, b BLOB)"));
    return conn;
}

} // namespace

TEST(DbErrorText, EveryKindHasItsDisplayText) {
    quillmoor::testing::TempDir dir;
    auto c = scratch(dir);
    // SQLite stores integers in up to 64 bits, so this fits the column but not an int, whose
    // maximum is 2,147,483,647.
    ASSERT_TRUE(c.execute("INSERT INTO t (k, n) VALUES ('a', 3000000000)"));

    struct Case {
        const char* what;
        persistence::DbResult<void> result;
        DbErrorKind kind;
        std::string text;
    };
    // Reduces results of different types to one that fits the table; only the error matters there.
    auto as_void = [](auto result) -> persistence::DbResult<void> {
        if (!result) return std::unexpected(result.error());
        return {};
    };
    // The queries run while this list is being built, all against the single row 'a', whose r was
    // never set and so is null. In the type error, the name is the result column's alias, `label`.
    Case cases[] = {
        {"no row", as_void(c.query_value<std::string>("SELECT k FROM t WHERE k = 'zz'")), DbErrorKind::NoRows,
         "Query returned no rows"},
        {"text read as integer", as_void(c.query_value<std::int64_t>("SELECT k AS label FROM t")),
         DbErrorKind::InvalidColumnType, "Invalid column type Text at index: 0, name: label"},
        {"null read as text", as_void(c.query_value<std::string>("SELECT r FROM t")), DbErrorKind::InvalidColumnType,
         "Invalid column type Null at index: 0, name: r"},
        {"too large for 32 bits", as_void(c.query_value<int>("SELECT n FROM t")), DbErrorKind::IntegerOutOfRange,
         "Integer 3000000000 out of range at index 0"},
        {"too few values", as_void(c.execute("SELECT ?1, ?2", 1)), DbErrorKind::WrongParameterCount,
         "Wrong number of parameters passed to query. Got 1, needed 2"},
        {"SQLite's own message", as_void(c.execute("INSERT INTO t (k) VALUES ('a')")), DbErrorKind::Sqlite,
         "UNIQUE constraint failed: t.k"},
        {"two statements", as_void(c.execute("SELECT 1; SELECT 2")), DbErrorKind::Sqlite,
         "Multiple statements provided"},
    };
    for (const auto& tc : cases) {
        ASSERT_FALSE(tc.result) << tc.what;
        EXPECT_EQ(tc.result.error().kind, tc.kind) << tc.what;
        EXPECT_EQ(tc.result.error().display(), tc.text) << tc.what;
    }
    // Code 5 is SQLITE_BUSY; with no message given, the text comes from the code.
    EXPECT_EQ(DbError::sqlite(5, std::nullopt).display(), "database is locked");
    auto pool = DbError::pool("timed out waiting for connection");
    EXPECT_EQ(pool.code, 1);
    EXPECT_EQ(pool.display(), "Connection pool error: timed out waiting for connection");
}

// SQLite's "database or disk is full" does not say which disk: with its
// temporary store in memory, it is always the one holding the catalogue.
TEST(DbErrorText, AFullDiskIsNamedAsTheCatalogues) {
    const std::string full = "The disk holding the catalogue is full: free some space on it and try again";
    // 13 is SQLITE_FULL, and its text is replaced even though a message was passed along.
    EXPECT_EQ(DbError::sqlite(13, std::string("database or disk is full")).display(), full);
    quillmoor::testing::TempDir dir;
    quillmoor::testing::LoopVolume volume(dir.path(), "catalogue");
    if (!volume.mount()) {
        GTEST_SKIP() << "no loop mounts here (needs root)";
    }
    auto c = *Connection::open(volume.mount_point() / "scratch.db");
    ASSERT_TRUE(c.execute_batch("CREATE TABLE t (b BLOB)"));
    // The table exists before the disk fills, so the insert is the step that fails: a million
    // bytes need about 245 new pages of 4096.
    volume.fill();
    auto written = c.execute("INSERT INTO t (b) VALUES (zeroblob(1000000))");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().display(), full);
}

TEST(Statement, BindsAndReadsEachType) {
    quillmoor::testing::TempDir dir;
    auto c = scratch(dir);
    // The leading 0 and the 255 would expose a blob handled as text that ends at a zero byte.
    persistence::Blob bytes{{0, 1, 255}};
    // An empty optional is bound as null and is read back as one below.
    std::optional<double> no_real;
    ASSERT_TRUE(c.execute("INSERT INTO t (k, n, r, b) VALUES (?1, ?2, ?3, ?4)", std::string("x"), 7u, no_real, bytes));
    ASSERT_TRUE(c.execute("INSERT INTO t (k, n, r) VALUES (?1, ?2, ?3)", "y", true, 2.5));

    auto stmt = *c.prepare("SELECT k, n, r, b FROM t ORDER BY k");
    // The `*` takes the call's result, and the bool inside says whether there is a row.
    ASSERT_TRUE(*stmt.step());
    // Columns count from 0, whereas the parameters ?1, ?2 count from 1.
    EXPECT_EQ(*stmt.get<std::string>(0), "x");
    EXPECT_EQ(*stmt.get<std::uint32_t>(1), 7u);
    EXPECT_EQ(*stmt.get<double>(1), 7.0); // an integer reads as a real
    EXPECT_EQ(*stmt.get<std::optional<double>>(2), std::nullopt);
    EXPECT_EQ(*stmt.get<persistence::Blob>(3), bytes);
    ASSERT_TRUE(*stmt.step());
    EXPECT_EQ(*stmt.get<bool>(1), true);
    EXPECT_EQ(*stmt.get<std::optional<double>>(2), 2.5);
    // The second row was inserted without b; a null can be read only into an optional.
    EXPECT_FALSE(stmt.get<std::string>(3));
    EXPECT_FALSE(*stmt.step());

    // A run-time list, and unsigned values that do not fit a signed column.
    auto listed = *c.prepare("SELECT ?1 || ?2");
    ASSERT_TRUE(listed.bind_values({persistence::SqlValue("a"), persistence::SqlValue(1)}));
    ASSERT_TRUE(*listed.step());
    EXPECT_EQ(*listed.get<std::string>(0), "a1");
    // 18,446,744,073,709,551,615 exceeds the largest signed 64-bit value and is refused rather
    // than wrapped round to -1.
    auto too_big = c.execute("SELECT ?1", std::numeric_limits<std::uint64_t>::max());
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error().kind, DbErrorKind::IntegerOutOfRange);
}

TEST(Statement, ReusesAPreparedStatementAfterReset) {
    quillmoor::testing::TempDir dir;
    auto c = scratch(dir);
    auto insert = *c.prepare("INSERT INTO t (k, n) VALUES (?1, ?2)");
    for (int i = 0; i < 3; ++i) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset; on the
        // first round the call changes nothing.
        insert.reset();
        ASSERT_TRUE(insert.bind_all(std::to_string(i), i));
        EXPECT_EQ(*insert.execute(), 1);
    }
    // 0 + 1 + 2. The text key does not replace the table's rowid, so the third insert has rowid 3.
    EXPECT_EQ(*c.query_value<std::int64_t>("SELECT SUM(n) FROM t"), 3);
    EXPECT_EQ(c.last_insert_rowid(), 3);
}

// An interrupt while nothing runs does not reach the next statement.
TEST(Statement, IdleInterruptDoesNotLinger) {
    quillmoor::testing::TempDir dir;
    auto c = scratch(dir);
    // Outlives the connection: the block further down moves `c` into a local, which closes it at
    // the brace.
    auto handle = c.interrupt_handle();
    handle.interrupt();
    EXPECT_TRUE(c.query_value<int>("SELECT 1"));
    { auto closed = std::move(c); }
    handle.interrupt(); // harmless once the connection has closed
}

TEST(Statement, BindsFilterBuilderParameters) {
    quillmoor::testing::TempDir dir;
    auto c = scratch(dir);
    // The monostate is bound as null, which ifnull turns into '-', and the integer 2 joins as
    // text, giving "2b-".
    std::vector<persistence::SqlParam> params{std::int64_t{2}, std::string("b"), std::monostate{}};
    auto stmt = *c.prepare("SELECT ?1 || ?2 || ifnull(?3, '-')");
    ASSERT_TRUE(stmt.bind_values(params));
    ASSERT_TRUE(*stmt.step());
    EXPECT_EQ(*stmt.get<std::string>(0), "2b-");
}
