#include <gtest/gtest.h>

#include <string>

#include "helpers/temp_dir.hpp"
#include "persistence/db/connection.hpp"
#include "support/error.hpp"

using namespace quillmoor;
using persistence::Connection;

namespace {

Connection numbers(const quillmoor::testing::TempDir& dir) {
    auto conn = *Connection::open(dir / "cache.db");
    EXPECT_TRUE(conn.execute_batch("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (1), (2), (3);"));
    return conn;
}

constexpr const char* AT_LEAST = "SELECT n FROM t WHERE n >= ?1 OR ?1 IS NULL ORDER BY n";

// The values of AT_LEAST's rows, bound with `from` unless none is given.
std::string rows_from(Connection& conn, std::optional<int> from) {
    auto stmt = conn.prepare_cached(AT_LEAST).value();
    if (from) {
        EXPECT_TRUE(stmt->bind(1, *from));
    }
    std::string out;
    while (stmt->step().value()) out += std::to_string(stmt->get<std::int64_t>(0).value());
    return out;
}

} // namespace

// A statement left mid-way and bound comes back from the start and unbound:
// the next caller sees neither the earlier rows nor the earlier value.
TEST(StatementCache, LendsItsStatementBackResetAndUnbound) {
    quillmoor::testing::TempDir dir;
    auto c = numbers(dir);
    {
        auto stmt = c.prepare_cached(AT_LEAST).value();
        ASSERT_TRUE(stmt->bind(1, 2));
        ASSERT_TRUE(stmt->step().value());
    }
    EXPECT_EQ(rows_from(c, std::nullopt), "123");
    EXPECT_EQ(rows_from(c, 3), "3");
    // The connection holds no read open: a write on another connection
    // checkpoints nothing away from under it and commits at once.
    auto other = *Connection::open(dir / "cache.db");
    EXPECT_TRUE(other.execute_batch("INSERT INTO t VALUES (4)"));
    EXPECT_EQ(rows_from(c, 2), "234");
}

// The same text lent twice at once gives two statements that step apart.
TEST(StatementCache, NestedUsesOfOneTextStepApart) {
    quillmoor::testing::TempDir dir;
    auto c = numbers(dir);
    auto outer = c.prepare_cached(AT_LEAST).value();
    ASSERT_TRUE(outer->bind(1, 2));
    ASSERT_TRUE(outer->step().value());
    EXPECT_EQ(rows_from(c, 1), "123");
    EXPECT_EQ(outer->get<std::int64_t>(0).value(), 2);
    ASSERT_TRUE(outer->step().value());
    EXPECT_EQ(outer->get<std::int64_t>(0).value(), 3);
}

// Past its capacity the cache drops the least used statements and still
// answers every text; a schema change does not leave a kept statement stale.
TEST(StatementCache, KeepsAnsweringPastItsCapacityAndSchemaChanges) {
    quillmoor::testing::TempDir dir;
    auto c = numbers(dir);
    for (std::size_t i = 0; i < 3 * persistence::StatementCache::CAPACITY; ++i) {
        auto stmt =
            c.prepare_cached("SELECT " + std::to_string(i % (2 * persistence::StatementCache::CAPACITY))).value();
        ASSERT_TRUE(stmt->step().value());
        EXPECT_EQ(stmt->get<std::int64_t>(0).value(),
                  static_cast<std::int64_t>(i % (2 * persistence::StatementCache::CAPACITY)));
    }
    EXPECT_EQ(rows_from(c, 1), "123");
    ASSERT_TRUE(
        c.execute_batch("ALTER TABLE t ADD COLUMN m INTEGER; CREATE INDEX t_n ON t(n); DELETE FROM t WHERE n = 1;"));
    EXPECT_EQ(rows_from(c, 1), "23");
    EXPECT_FALSE(c.prepare_cached("SELECT nope FROM t")) << "a text that does not prepare is an error, not kept";
}
