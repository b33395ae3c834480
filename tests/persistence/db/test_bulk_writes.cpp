/*
 * Checks how a catalogue's write-ahead log is checkpointed during bulk writes. While the scope
 * from begin_bulk_writes lives, the writer's automatic checkpoints are off and checkpoint_bulk_log
 * does that work between transactions; when the scope ends, the earlier setting returns. The size
 * of the log file shows whether checkpoints took place. Two further tests use threads to show that
 * the checkpoint does not wait for the writer, and that a write can tell when another caller wants
 * it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "helpers/catalogue.hpp"
#include "persistence/db/transaction.hpp"
#include "support/error.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
using persistence::Connection;
using persistence::DbResult;
using persistence::store::Database;

namespace {

// The writer's own checkpoint size in the tests: a few rounds cross it.
constexpr int SMALL_LIMIT = 50;
// One round writes about 200 log frames.
constexpr int ROWS_PER_ROUND = 100;

std::int64_t autocheckpoint(const Database& db) {
    // SQLite keeps this setting per connection, so it has to be read through the writer's own
    // connection.
    return *db.with_connection_mut(
        [](Connection& c) { return c.query_value<std::int64_t>("PRAGMA wal_autocheckpoint"); });
}

// Commits one transaction. The hex form doubles 3000 random bytes to 6000 characters, so 100 rows
// come to about 200 frames, four times SMALL_LIMIT. A failed assertion here ends this helper but
// not the test that called it.
void write_round(const Database& db) {
    auto written = db.with_connection_mut([](Connection& c) -> DbResult<void> {
        auto tx = TRY(persistence::Transaction::begin(c));
        for (int i = 0; i < ROWS_PER_ROUND; ++i)
            TRY(c.execute("INSERT INTO settings (key, value) VALUES (hex(randomblob(16)), hex(randomblob(3000)))"));
        return tx.commit();
    });
    ASSERT_TRUE(written);
}

std::uintmax_t log_size(const Database& db) { return std::filesystem::file_size(db.path().string() + "-wal"); }

} // namespace

// The log's file keeps its largest size, so it shows whether each round was
// checkpointed (the next round reuses the log from its start) or not.
TEST(BulkWrites, TheLogIsCheckpointedBetweenTransactionsNotByTheWriter) {
    struct Case {
        const char* what;
        bool checkpoint_between;
        bool stays_small;
    } cases[] = {
        {"the writer no longer checkpoints by itself", false, false},
        {"checkpoint_bulk_log copies each round", true, true},
    };
    for (const auto& c : cases) {
        qmt::TempCatalogue cat;
        auto& db = cat.db();
        ASSERT_TRUE(db.with_connection_mut(
            // The log starts empty, so its size after one round is that round's alone and not the
            // schema's writes at opening as well.
            [](Connection& conn) {
                return conn.execute_batch("PRAGMA wal_checkpoint(TRUNCATE); PRAGMA wal_autocheckpoint = 50");
            }));
        write_round(db);
        // The yardstick for the comparison below. This round is over the limit of 50 frames, so
        // its commit also checkpoints, and the next round can start the log afresh.
        auto one_round = log_size(db);
        {
            // The inner block ends the scope before the checks, which expect the writer's setting
            // to be restored.
            auto scope = db.begin_bulk_writes();
            ASSERT_TRUE(scope) << c.what;
            for (int round = 0; round < 4; ++round) {
                write_round(db);
                if (c.checkpoint_between) {
                    ASSERT_TRUE(db.checkpoint_bulk_log()) << c.what;
                }
            }
        }
        // Four rounds without a checkpoint grow the log to about four times one round; with one
        // after each round it stays near a single round. Twice one round lies clearly between.
        EXPECT_EQ(log_size(db) < 2 * one_round, c.stays_small) << c.what;
        EXPECT_EQ(autocheckpoint(db), SMALL_LIMIT) << c.what << ": the writer's own checkpoints are back";
    }
}

TEST(BulkWrites, TheCheckpointRunsWhileAnotherCallerHoldsTheWriter) {
    qmt::TempCatalogue cat;
    auto& db = cat.db();
    ASSERT_TRUE(
        db.with_connection_mut([](Connection& conn) { return conn.execute_batch("PRAGMA wal_autocheckpoint = 50"); }));
    auto scope = db.begin_bulk_writes();
    ASSERT_TRUE(scope);
    write_round(db);

    // The first promise tells the test that the writer is held, and the second tells the holder to
    // let go.
    std::promise<void> holding;
    std::promise<void> release;
    std::thread holder([&] {
        db.with_connection_mut([&](Connection&) {
            holding.set_value();
            release.get_future().wait();
            return 0;
        });
    });
    holding.get_future().wait();
    auto checkpointing = std::async(std::launch::async, [&] { return db.checkpoint_bulk_log(); });
    // The result is stored and not asserted at once: leaving the test here would destroy a thread
    // that is not joined, which ends the program. The holder is released and joined first.
    auto finished = checkpointing.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    release.set_value();
    holder.join();
    ASSERT_TRUE(finished) << "the checkpoint waited for the writer";
    EXPECT_TRUE(checkpointing.get());
}

TEST(BulkWrites, AWriteKnowsWhenAnotherCallerWaitsForTheWriter) {
    qmt::TempCatalogue cat;
    auto& db = cat.db();
    bool alone = true;
    bool seen_waiting = false;
    // Declared outside the callback because it can be joined only after the callback has given the
    // writer back; joining inside would wait forever.
    std::thread other;
    db.with_connection_mut([&](Connection&) {
        // Asked before the other thread starts, when nobody can be waiting yet.
        alone = !db.writer_wanted();
        other = std::thread([&] { db.with_connection_mut([](Connection&) { return 0; }); });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Starting a thread does not mean it has reached the writer, so the question is repeated
        // until it is seen waiting or 20 s have passed.
        while (!seen_waiting && std::chrono::steady_clock::now() < deadline) {
            seen_waiting = db.writer_wanted();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return 0;
    });
    other.join();
    EXPECT_TRUE(alone);
    EXPECT_TRUE(seen_waiting);
    EXPECT_FALSE(db.writer_wanted()) << "nobody waits once both are done";
}
