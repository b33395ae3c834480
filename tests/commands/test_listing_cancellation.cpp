/*
 * Stops a running read inside SQLite, cancels reads from the test thread, and then checks how the
 * stopped read ends. HeldStatement supplies the stop through a trace callback that blocks the
 * reading thread on a future. The order is fixed: install the hold, start the read, wait until it
 * is held, cancel, release, and only then take the answer. The case table varies the command, the
 * moment of the hold and the cancel arguments, while a second test checks that the connection
 * still serves reads afterwards.
 */
#include <atomic>
#include <chrono>
#include <future>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "helpers/listing_fixture.hpp"

using namespace quillmoor;
using persistence::listings::ListingPlan;
using support::json::Json;

namespace {

// Where a read is held while the test cancels: as its statement starts to
// run, or just after it has finished and before the next one starts.
enum class HoldAt { StatementStart = SQLITE_TRACE_STMT, StatementEnd = SQLITE_TRACE_PROFILE };

// Holds the first statement whose SQL contains `needle` at `at`, on the
// catalogue's one read connection, until released.
class HeldStatement {
public:
    // The enum value is the trace mask itself, so SQLite reports just that kind of event. SQLite
    // keeps the raw pointer to this object until the destructor removes the callback.
    HeldStatement(persistence::store::Database& db, HoldAt at, std::string needle)
        : m_db(db), m_needle(std::move(needle)) {
        m_db.with_connection([&](persistence::Connection& c) -> persistence::DbResult<void> {
            sqlite3_trace_v2(c.raw(), static_cast<unsigned>(at), &HeldStatement::on_trace, this);
            return {};
        });
    }
    // The release must come first: a read still blocked in the callback holds the connection that
    // the next call needs. The callback is then removed before the members it uses are destroyed.
    ~HeldStatement() {
        release();
        m_db.with_connection([](persistence::Connection& c) -> persistence::DbResult<void> {
            sqlite3_trace_v2(c.raw(), 0, nullptr, nullptr);
            return {};
        });
    }
    // The time limit turns a needle that never matches into a failed test instead of a hang. Call
    // this once per object, since a promise hands out its future a single time.
    bool wait_until_held() {
        return m_held.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    }
    void release() {
        // The test releases and the destructor releases again. The exchange lets only the first
        // call set the promise, as a second set_value would throw.
        if (!m_released.exchange(true)) m_release.set_value();
    }

private:
    // Runs on the thread that is executing the statement, so waiting here is what suspends the
    // read.
    static int on_trace(unsigned, void* context, void* statement, void*) {
        auto* self = static_cast<HeldStatement*>(context);
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        if (!sql || std::string_view(sql).find(self->m_needle) == std::string_view::npos) return 0;
        // Only the first match is held. When the sizes command repeats its query for the second
        // folder, that statement passes straight through.
        if (self->m_fired.exchange(true)) return 0;
        self->m_held.set_value();
        self->m_release_future.wait();
        return 0;
    }

    persistence::store::Database& m_db;
    std::string m_needle;
    std::atomic<bool> m_fired{false};
    std::atomic<bool> m_released{false};
    std::promise<void> m_held;
    std::promise<void> m_release;
    // Must stay below m_release, because members are initialised in declaration order and this one
    // takes its future from that promise.
    std::shared_future<void> m_release_future = m_release.get_future().share();
};

struct Case {
    const char* name;
    ListingPlan plan;
    const char* command;
    const char* args;
    HoldAt at;
    const char* needle;
    const char* cancel;
    // Whether the read is expected to end with READ_CANCELLED.
    bool cancelled;
};

// The reads that carry a generation use 4, so a bound of 5 cancels them while bounds of 4 and 0 do
// not: the generation must be strictly below the bound.
constexpr const char* LISTING = R"({"sourceId":1,"folderPath":"/r","cancelGroup":"pane","cancelGen":4})";
// A piece of SQL found in the file query of both the folder listing and the filtered list, used to
// pick the statement to hold.
constexpr const char* FILES_QUERY = "INNER JOIN sources s";
constexpr const char* SIZES =
    R"({"sourceId":1,"folderPaths":["/r/Docs","/r/docs"],"cancelGroup":"pane","cancelGen":4})";
constexpr const char* FILTERED =
    R"({"filters":{"typeFilters":["txt"]},"limit":5,"offset":0,"cancelGroup":"pane","cancelGen":4})";

const Case CASES[] = {
    {"listing, inside its file query", ListingPlan::PathPrefix, "get_folder_contents", LISTING, HoldAt::StatementStart,
     FILES_QUERY, R"({"group":"pane","belowGen":5})", true},
    {"listing, between its file and subfolder queries", ListingPlan::Indexed, "get_folder_contents", LISTING,
     HoldAt::StatementEnd, FILES_QUERY, R"({"group":"pane","belowGen":5})", true},
    {"sizes, between two folders", ListingPlan::Indexed, "get_folder_sizes", SIZES, HoldAt::StatementEnd,
     "COALESCE(SUM(size)", R"({"group":"pane","belowGen":5})", true},
    {"filtered files", ListingPlan::Indexed, "get_filtered_files", FILTERED, HoldAt::StatementStart, FILES_QUERY,
     R"({"group":"pane","belowGen":5})", true},
    {"file count", ListingPlan::Indexed, "get_file_count", R"({"sourceId":1,"cancelGroup":"pane","cancelGen":4})",
     HoldAt::StatementStart, "SELECT COUNT(*)", R"({"group":"pane","belowGen":5})", true},
    {"a bound equal to the generation", ListingPlan::PathPrefix, "get_folder_contents", LISTING, HoldAt::StatementStart,
     FILES_QUERY, R"({"group":"pane","belowGen":4})", false},
    {"a bound of 0", ListingPlan::PathPrefix, "get_folder_contents", LISTING, HoldAt::StatementStart, FILES_QUERY,
     R"({"group":"pane","belowGen":0})", false},
    {"a group differing in case", ListingPlan::PathPrefix, "get_folder_contents", LISTING, HoldAt::StatementStart,
     FILES_QUERY, R"({"group":"Pane","belowGen":5})", false},
    {"a read without a generation", ListingPlan::PathPrefix, "get_folder_contents",
     R"({"sourceId":1,"folderPath":"/r","cancelGroup":"pane"})", HoldAt::StatementStart, FILES_QUERY,
     R"({"group":"pane","belowGen":5})", false},
};

} // namespace

// Each read is held on a runtime thread while "cancel_reads" runs on
// another; only the reads of the group below the bound end cancelled.
TEST(ListingCancellation, CancelReadsInterruptsOnlyOlderReadsOfItsGroup) {
    for (const auto& c : CASES) {
        quillmoor::testing::ListingCatalogue catalogue;
        catalogue.use_plan(c.plan);
        // Declared outside the block so that the answer can be examined after the hold has been
        // removed.
        std::future<CommandOutput> answer;
        {
            HeldStatement held(catalogue.db(), c.at, c.needle);
            answer = catalogue.start(c.command, Json::parse(c.args));
            // If this fails, leaving the block runs the destructor, which releases a read that may
            // still be waiting.
            ASSERT_TRUE(held.wait_until_held()) << c.name;
            auto cancel = catalogue.call("cancel_reads", Json::parse(c.cancel));
            ASSERT_TRUE(cancel) << cancel.error();
            EXPECT_TRUE(cancel->is_null());
            held.release();
            // The read finishes while the hold object still exists, so the trace is taken off an
            // idle read.
            answer.wait();
        }
        auto out = answer.get();
        if (c.cancelled) {
            ASSERT_FALSE(out) << c.name << " " << out->dump();
            EXPECT_EQ(out.error(), "READ_CANCELLED") << c.name;
        } else {
            EXPECT_TRUE(out) << c.name << ": " << out.error();
        }
    }
}

TEST(ListingCancellation, AReadAfterAnInterruptedOneRunsNormally) {
    quillmoor::testing::ListingCatalogue catalogue;
    {
        // The hold is at the end of the file query, so the cancel arrives between two statements
        // of the listing.
        HeldStatement held(catalogue.db(), HoldAt::StatementEnd, FILES_QUERY);
        auto answer = catalogue.start("get_folder_contents", Json::parse(LISTING));
        ASSERT_TRUE(held.wait_until_held());
        ASSERT_TRUE(catalogue.call("cancel_reads", Json::parse(R"({"group":"pane","belowGen":5})")));
        held.release();
        EXPECT_EQ(answer.get().error(), "READ_CANCELLED");
    }
    // Generation 5 is not below the earlier bound of 5, so the same group can read again on this
    // catalogue.
    auto next = catalogue.call("get_folder_contents",
                               Json::parse(R"({"sourceId":1,"folderPath":"/r","cancelGroup":"pane","cancelGen":5})"));
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ((*next)["files"].size(), 2u);
    // A negative bound and a missing group are both refused.
    EXPECT_FALSE(catalogue.call("cancel_reads", Json::parse(R"({"group":"pane","belowGen":-1})")));
    EXPECT_FALSE(catalogue.call("cancel_reads", Json::parse(R"({"belowGen":1})")));
}
