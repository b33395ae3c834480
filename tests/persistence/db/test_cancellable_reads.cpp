/*
 * Cancels reads by group and generation while SQLite is inside one of their statements, then
 * checks which ones stop and which run to their end. A HeldRead runs a gated query on its own
 * thread, and its constructor returns only once that query is stepping, so the cancel that follows
 * has a running statement to hit. finish() opens the gate, joins the thread and hands back either
 * a count or the interrupt error. The Gate is the state both threads share: the query polls it
 * through an SQL function, the test thread opens it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include <sqlite3.h>

#include "helpers/catalogue.hpp"
#include "persistence/db/read_steps.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
using persistence::Connection;
using persistence::DbResult;

namespace {

// Holds a read inside a running statement until released, so a cancel can
// be issued while SQLite is stepping: the statement loops for as long as
// the gate function answers 1.
struct Gate {
    std::promise<void> running;
    std::atomic<bool> signalled{false};
    std::atomic<bool> released{false};
};

void gate_function(sqlite3_context* ctx, int, sqlite3_value**) {
    auto* gate = static_cast<Gate*>(sqlite3_user_data(ctx));
    // exchange returns the previous value, so only the first call sets the promise; a second
    // set_value would throw, and that through SQLite's own frames.
    if (!gate->signalled.exchange(true)) gate->running.set_value();
    // 1 keeps the WHERE true and the recursion going, 0 ends it. The row from SELECT 1 is counted
    // either way, so a read that is not cancelled yields at least 1.
    sqlite3_result_int(ctx, gate->released.load() ? 0 : 1);
}

constexpr const char* GATED_QUERY =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE qm_gate()) SELECT COUNT(*) FROM c";

DbResult<std::int64_t> gated_read(const persistence::store::Database& db, std::optional<std::string_view> group,
                                  std::optional<std::uint64_t> generation, Gate& gate) {
    return db.with_connection_cancellable(group, generation, [&](Connection& c) -> DbResult<std::int64_t> {
        // Must precede the query, which would otherwise fail to prepare for want of qm_gate.
        // Without SQLITE_DETERMINISTIC SQLite may not take the answer for a constant, so a release
        // is noticed.
        sqlite3_create_function_v2(c.raw(), "qm_gate", 0, SQLITE_UTF8, &gate, gate_function, nullptr, nullptr, nullptr);
        auto counted = c.query_value<std::int64_t>(GATED_QUERY);
        // Null callbacks remove the function, so the connection does not go on holding a pointer
        // to a Gate that ends with its HeldRead. An interrupted query gets here too, because
        // `counted` is returned only afterwards.
        sqlite3_create_function_v2(c.raw(), "qm_gate", 0, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr);
        return counted;
    });
}

// A read started on another thread and held inside its statement.
class HeldRead {
public:
    HeldRead(const persistence::store::Database& db, std::optional<std::string> group,
             std::optional<std::uint64_t> generation)
        : m_group(std::move(group)) {
        auto running = m_gate.running.get_future();
        m_thread = std::thread([this, &db, generation] {
            m_result =
                gated_read(db, m_group ? std::optional<std::string_view>(*m_group) : std::nullopt, generation, m_gate);
        });
        // Returns at the first gate call, when the read has its connection and is inside the
        // statement.
        running.wait();
    }
    // To be called once, before the object goes: destroying a thread that was not joined ends the
    // process. The release comes first, since the join would never return for a read that was not
    // cancelled.
    DbResult<std::int64_t> finish() {
        m_gate.released = true;
        m_thread.join();
        return *m_result;
    }

private:
    // Owns the text behind the string_view that the read uses on the other thread.
    std::optional<std::string> m_group;
    Gate m_gate;
    // Assigned in the constructor's body, when m_result below already exists for the thread to
    // write to.
    std::thread m_thread;
    std::optional<DbResult<std::int64_t>> m_result;
};

void expect_cancelled(const DbResult<std::int64_t>& read) {
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().is_interrupt());
    // 9 is SQLITE_INTERRUPT.
    EXPECT_EQ(read.error().code, 9);
    EXPECT_EQ(read.error().display(), "interrupted");
    EXPECT_EQ(persistence::read_error_text(read.error()), "READ_CANCELLED");
}

} // namespace

TEST(CancellableReads, InterruptOnlyOlderReadsOfTheSameGroup) {
    struct Case {
        const char* what;
        std::optional<std::string> group;
        std::optional<std::uint64_t> generation;
        const char* cancel_group;
        std::uint64_t below;
        bool cancelled;
    };
    // The bound is exclusive: generation 3 is below 5 and stops, 5 is not and finishes. Were
    // UINT64_MAX compared as signed it would be -1, and generation 0 would not count as below it.
    const Case cases[] = {
        {"older generation", "left", 3, "left", 5, true},
        {"generation equal to the bound", "left", 5, "left", 5, false},
        {"newer generation", "left", 6, "left", 5, false},
        {"bound 0 interrupts nothing", "left", 0, "left", 0, false},
        {"unsigned comparison at the top", "left", 0, "left", UINT64_MAX, true},
        {"another group", "right", 1, "left", 5, false},
        {"groups compare byte for byte", "Left", 1, "left", 5, false},
        {"no generation: never registered", "left", std::nullopt, "left", UINT64_MAX, false},
        {"no group: never registered", std::nullopt, 1, "", UINT64_MAX, false},
    };
    qmt::TempCatalogue cat;
    for (const auto& tc : cases) {
        HeldRead read(cat.db(), tc.group, tc.generation);
        std::size_t interrupted = cat.db().cancel_reads(tc.cancel_group, tc.below);
        auto result = read.finish();
        EXPECT_EQ(interrupted, tc.cancelled ? 1u : 0u) << tc.what;
        if (tc.cancelled) {
            expect_cancelled(result);
        } else {
            EXPECT_TRUE(result && *result > 0) << tc.what;
        }
    }
}

TEST(CancellableReads, CancelReachesEveryOlderReadOfTheGroup) {
    qmt::TempCatalogue cat;
    {
        HeldRead third(cat.db(), "pane", 3);
        HeldRead fourth(cat.db(), "pane", 4);
        EXPECT_EQ(cat.db().cancel_reads("pane", 5), 2u);
        expect_cancelled(third.finish());
        expect_cancelled(fourth.finish());
    }
    HeldRead third(cat.db(), "pane", 3);
    HeldRead fourth(cat.db(), "pane", 4);
    // Only 3 is below 4, so the read of generation 4 keeps running until its gate opens.
    EXPECT_EQ(cat.db().cancel_reads("pane", 4), 1u);
    expect_cancelled(third.finish());
    EXPECT_TRUE(fourth.finish());
}

// SQLite forgets an interrupt that lands between two statements of a read;
// the next statement must stop all the same, whichever way it is run.
TEST(CancellableReads, ACancelBetweenStatementsStopsTheNextOne) {
    // Finite on purpose: if the cancel were lost, the query would end with a count and fail the
    // check instead of hanging.
    constexpr const char* LONG_QUERY =
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 50000000) SELECT COUNT(*) FROM n";
    qmt::TempCatalogue cat;
    auto read = cat.db().with_connection_cancellable("pane", 1, [&](Connection& c) -> DbResult<std::int64_t> {
        if (auto first = c.query_value<std::int64_t>("SELECT 1"); !first) return first;
        // Issued from inside the read's own closure with no statement running. The answer 1 shows
        // that a read is registered for its whole closure, not for each statement.
        EXPECT_EQ(cat.db().cancel_reads("pane", 2), 1u);
        return c.query_value<std::int64_t>(LONG_QUERY);
    });
    expect_cancelled(read);
}

TEST(CancellableReads, AnotherCopyOfTheHandleCancels) {
    qmt::TempCatalogue cat;
    auto copy = cat.db();
    // Read through the copy and cancelled through the original, so both must look at the same
    // register of running reads.
    HeldRead read(copy, "pane", 1);
    EXPECT_EQ(cat.db().cancel_reads("pane", 2), 1u);
    expect_cancelled(read.finish());
    EXPECT_EQ(cat.db().cancel_reads("pane", 2), 0u); // the read unregistered itself
}

// Every pooled connection, the interrupted one among them, serves the next
// reads normally, those of several steps too: an interrupt does not outlive
// its read.
TEST(CancellableReads, ConnectionsWorkAfterAnInterrupt) {
    qmt::TempCatalogue cat;
    HeldRead read(cat.db(), "pane", 1);
    cat.db().cancel_reads("pane", 2);
    expect_cancelled(read.finish());

    // Each level keeps its connection while it asks for the next, so depths 1 to 6 hold six at
    // once and none is served twice.
    std::function<DbResult<int>(int)> hold_and_query = [&](int depth) -> DbResult<int> {
        return cat.db().with_connection([&](Connection& c) -> DbResult<int> {
            if (auto clear = persistence::check_read_interrupt(c); !clear) return std::unexpected(clear.error());
            auto one = c.query_value<int>("SELECT 1");
            if (!one) return std::unexpected(one.error());
            return depth == 6 ? *one : hold_and_query(depth + 1);
        });
    };
    auto all = hold_and_query(1);
    EXPECT_TRUE(all) << all.error().display();
}

TEST(CancellableReads, ErrorsOtherThanAnInterruptKeepTheirText) {
    EXPECT_EQ(persistence::read_error_text(persistence::DbError::no_rows()), "Query returned no rows");
    EXPECT_EQ(persistence::read_error_text(persistence::DbError::pool("timed out waiting for connection")),
              "Connection pool error: timed out waiting for connection");
}
