/*
 * Exercises the read pool and the single writer behind a Database: their settings, sharing between
 * copies, time-outs, rollback and the folder the catalogue is opened in. with_connection lends a
 * reader and with_connection_mut the writer to a closure, and the closure's result becomes the
 * call's result. Nesting one loan in another holds several connections at once without threads.
 * Closures that return a result check with EXPECT, since ASSERT returns without a value and would
 * not compile there.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <thread>

#include <sqlite3.h>

#include "helpers/catalogue.hpp"
#include "persistence/db/transaction.hpp"
#include "support/error.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
using persistence::Connection;
using persistence::DbResult;
using persistence::store::Database;

namespace {

std::int64_t pragma(Connection& c, const char* name) {
    return *c.query_value<std::int64_t>(std::string("PRAGMA ") + name);
}

// What the connection's page cache holds now, in bytes.
std::int64_t cache_used(Connection& c) {
    int now = 0, highest = 0;
    // The high-water mark has to be passed but is not used; the final 0 asks for no reset.
    sqlite3_db_status(c.raw(), SQLITE_DBSTATUS_CACHE_USED, &now, &highest, 0);
    return now;
}

} // namespace

// The one read connection (read past its memory map) and the writer fill
// their caches; once both have been idle a while they hold next to nothing.
TEST(Connections, IdleConnectionsGiveTheirPageCachesBack) {
    qmt::TempDir dir;
    persistence::PoolSettings settings;
    // With a single reader, the connection measured after the pause is the one whose cache was
    // filled.
    settings.max_size = 1;
    settings.min_idle = 1;
    settings.release_after = std::chrono::milliseconds(100);
    auto db = *Database::open(dir / "quillmoor.db", settings);
    std::int64_t writer_full = 0, reader_full = 0;
    ASSERT_TRUE(db.with_connection_mut([&](Connection& c) -> DbResult<void> {
        // 20,000 blobs of 200 bytes make 4,000,000 bytes, well over the 1,048,576 that both caches
        // must exceed below for the later comparison to mean something.
        TRY(c.execute_batch("CREATE TABLE big (v BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                            "FROM n WHERE i < 20000) INSERT INTO big SELECT randomblob(200) FROM n"));
        writer_full = cache_used(c);
        return {};
    }));
    ASSERT_TRUE(db.with_connection([&](Connection& c) -> DbResult<void> {
        // Pages read through a memory map do not fill the page cache, so the map is switched off
        // before the scan.
        TRY(c.execute_batch("PRAGMA mmap_size = 0"));
        TRY(c.query_value<std::int64_t>("SELECT SUM(LENGTH(v)) FROM big"));
        reader_full = cache_used(c);
        return {};
    }));
    ASSERT_GT(writer_full, 1 << 20);
    ASSERT_GT(reader_full, 1 << 20);
    // Seven times release_after, which leaves room for a release that comes late.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    (void)db.with_connection([&](Connection& c) -> DbResult<void> {
        // From a full cache of 4,000,000 bytes, for example, fewer than 500,000 may remain.
        EXPECT_LT(cache_used(c), reader_full / 8);
        return {};
    });
    (void)db.with_connection_mut([&](Connection& c) -> DbResult<void> {
        EXPECT_LT(cache_used(c), writer_full / 8);
        return {};
    });
}

TEST(Connections, ReadersAndWriterGetTheirSettings) {
    qmt::TempCatalogue cat;
    cat.db().with_connection_mut([](Connection& c) -> DbResult<void> {
        EXPECT_EQ(*c.query_value<std::string>("PRAGMA journal_mode"), "wal");
        EXPECT_EQ(pragma(c, "auto_vacuum"), 2); // incremental, on a fresh file
        // 64 MiB, as 64 * 1024 * 1024.
        EXPECT_EQ(pragma(c, "journal_size_limit"), 67108864);
        EXPECT_EQ(pragma(c, "foreign_keys"), 1);
        EXPECT_EQ(pragma(c, "query_only"), 0);
        EXPECT_EQ(pragma(c, "busy_timeout"), 5000);
        return {};
    });
    auto read = cat.db().with_connection([](Connection& c) -> DbResult<void> {
        EXPECT_EQ(pragma(c, "query_only"), 1);
        EXPECT_EQ(pragma(c, "foreign_keys"), 1);
        EXPECT_EQ(pragma(c, "busy_timeout"), 5000);
        // A negative cache_size counts KiB rather than pages, so this is 16 MiB.
        EXPECT_EQ(pragma(c, "cache_size"), -16384);
        // The statement is valid, and query_only is what makes it fail on a reader.
        auto write = c.execute("INSERT INTO settings (key, value) VALUES ('k', 'v')");
        EXPECT_FALSE(write);
        return {};
    });
    EXPECT_TRUE(read);
    EXPECT_GE(cat.db().pool().open_count(), 2u);
}

TEST(Connections, CopiesShareTheWriterAndSeeWritesAtOnce) {
    qmt::TempCatalogue cat;
    Database copy = cat.db();
    ASSERT_TRUE(copy.with_connection_mut(
        [](Connection& c) { return c.execute("INSERT INTO settings (key, value) VALUES ('theme', 'dark')"); }));
    auto seen = cat.db().with_connection(
        [](Connection& c) { return c.query_value<std::string>("SELECT value FROM settings WHERE key = 'theme'"); });
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen, "dark");
}

// Seven reads at once: the seventh waits the full checkout time and fails.
TEST(Connections, ExhaustedPoolReportsTheTimeOut) {
    qmt::TempCatalogue cat;
    // Levels 0 to 5 each keep a connection while calling the next, so six are out when level 6
    // asks for another. A std::function is used because the lambda has to call itself by name.
    std::function<DbResult<std::string>(int)> hold = [&](int held) -> DbResult<std::string> {
        if (held == 6)
            return cat.db().with_connection([](Connection&) -> DbResult<std::string> { return "got a seventh"; });
        return cat.db().with_connection([&](Connection&) { return hold(held + 1); });
    };
    auto seventh = hold(0);
    ASSERT_FALSE(seventh);
    EXPECT_EQ(seventh.error().kind, persistence::DbErrorKind::Sqlite);
    // A pool time-out carries SQLite's general error code, 1, and is told apart by its text.
    EXPECT_EQ(seventh.error().code, 1);
    EXPECT_EQ(seventh.error().display(), "Connection pool error: timed out waiting for connection");
}

TEST(Connections, PoolFailureReachesMessageClosuresAsText) {
    qmt::TempDir dir;
    persistence::PoolSettings settings;
    settings.max_size = 1;
    settings.min_idle = 1;
    settings.connection_timeout = std::chrono::milliseconds(200);
    auto db = *Database::open(dir / "quillmoor.db", settings);
    // The closure's error type is a plain string, so the pool's failure has to be turned into
    // text. The outer read holds the only connection, and the inner one gives up after 200 ms.
    auto nested = db.with_connection([&](Connection&) -> std::expected<int, std::string> {
        return db.with_connection([](Connection&) -> std::expected<int, std::string> { return 1; });
    });
    ASSERT_FALSE(nested);
    EXPECT_EQ(nested.error(), "Connection pool error: timed out waiting for connection");
}

TEST(Connections, OpeningFailsWhenTheFileCannotBeOpened) {
    qmt::TempDir dir;
    // SQLite creates a missing file but not a missing folder.
    auto opened = Database::open(dir / "missing-folder" / "quillmoor.db");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().code, 14); // SQLITE_CANTOPEN
}

TEST(Writer, NeverHandsOutAnOpenTransaction) {
    qmt::TempCatalogue cat;
    // A closure that returns with its transaction still open...
    cat.db().with_connection_mut([](Connection& c) -> DbResult<void> {
        // A bare BEGIN has no Transaction object that could roll it back, so ending it falls to
        // the code that lends out the writer.
        TRY(c.execute_batch("BEGIN"));
        TRY(c.execute("INSERT INTO settings (key, value) VALUES ('left', 'open')"));
        return {};
    });
    // ...and one that throws out of its transaction.
    try {
        cat.db().with_connection_mut([](Connection& c) -> DbResult<void> {
            auto tx = TRY(persistence::Transaction::begin(c));
            TRY(c.execute("INSERT INTO settings (key, value) VALUES ('thrown', 'x')"));
            std::ignore = tx;
            // Unwinding destroys `tx` with its transaction uncommitted, and the exception goes on
            // to the caller, where the test catches it.
            throw std::runtime_error("holder stopped");
        });
    } catch (const std::runtime_error&) {}
    cat.db().with_connection_mut([](Connection& c) -> DbResult<void> {
        EXPECT_FALSE(c.in_transaction());
        // The count matters as well as the flag: a commit would also have ended the transactions,
        // but left the rows behind.
        EXPECT_EQ(*c.query_value<std::int64_t>("SELECT COUNT(*) FROM settings WHERE key IN ('left', 'thrown')"), 0);
        return {};
    });
}

TEST(Writer, TransactionRollsBackUnlessCommitted) {
    qmt::TempCatalogue cat;
    auto failed = cat.db().with_connection_mut([](Connection& c) {
        // The second insert's error leaves the closure through TRY, and the first row must vanish
        // with it; the last query of this test finds only 'b'.
        return persistence::in_transaction(c, [](Connection& t) -> DbResult<void> {
            TRY(t.execute("INSERT INTO settings (key, value) VALUES ('a', '1')"));
            TRY(t.execute("INSERT INTO settings (key, value) VALUES ('a', '2')")); // duplicate key
            return {};
        });
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "UNIQUE constraint failed: settings.key");
    // The extended code keeps the basic one in its low byte: 19 + 6 * 256 = 1555.
    EXPECT_EQ(failed.error().extended_code, 1555); // SQLITE_CONSTRAINT_PRIMARYKEY
    auto committed = cat.db().with_connection_mut([](Connection& c) {
        return persistence::in_transaction(
            c, [](Connection& t) { return t.execute("INSERT INTO settings (key, value) VALUES ('b', '1')"); });
    });
    ASSERT_TRUE(committed);
    auto keys = cat.db().with_connection([](Connection& c) {
        return c.query_value<std::string>("SELECT group_concat(key) FROM settings WHERE key IN ('a', 'b')");
    });
    EXPECT_EQ(*keys, "b");
}

// Writers on many threads serialise on the one connection.
TEST(Writer, SerialisesConcurrentWriters) {
    qmt::TempCatalogue cat;
    ASSERT_TRUE(cat.db().with_connection_mut(
        [](Connection& c) { return c.execute("INSERT INTO settings (key, value) VALUES ('n', 0)"); }));
    std::vector<std::jthread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                cat.db().with_connection_mut([](Connection& c) {
                    return persistence::in_transaction(c, [](Connection& t) -> DbResult<void> {
                        // Reading and updating are separate statements. If two writers came
                        // between each other here, both would read the same n, both would write n
                        // + 1, and the total would fall short of 4 * 50 = 200.
                        auto n = TRY(
                            t.query_value<std::int64_t>("SELECT CAST(value AS INTEGER) FROM settings WHERE key = 'n'"));
                        TRY(t.execute("UPDATE settings SET value = ?1 WHERE key = 'n'", n + 1));
                        return {};
                    });
                });
        });
    // Destroying a jthread joins it, so all increments are done before the count is read.
    writers.clear();
    auto n = cat.db().with_connection([](Connection& c) {
        return c.query_value<std::int64_t>("SELECT CAST(value AS INTEGER) FROM settings WHERE key = 'n'");
    });
    EXPECT_EQ(*n, 200);
}

TEST(CatalogueFolder, FollowsQuillmoorDataDir) {
    qmt::TempDir dir;
    // Neither level exists yet, so open_default has to create both.
    auto nested = dir / "a" / "b";
    setenv("QUILLMOOR_DATA_DIR", nested.c_str(), 1);
    auto db = Database::open_default();
    ASSERT_TRUE(db) << db.error().display();
    EXPECT_EQ(db->path(), nested / "quillmoor.db");
    EXPECT_TRUE(std::filesystem::exists(nested / "quillmoor.db"));

    // Empty counts as unset: the XDG data folder is used.
    setenv("QUILLMOOR_DATA_DIR", "", 1);
    setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
    auto fallback = Database::open_default();
    ASSERT_TRUE(fallback) << fallback.error().display();
    EXPECT_EQ(fallback->path(), dir / "xdg" / "com.quillmoor" / "quillmoor.db");
    // The environment belongs to the whole process, and tests that run later would inherit these
    // folders.
    unsetenv("QUILLMOOR_DATA_DIR");
    unsetenv("XDG_DATA_HOME");
}
