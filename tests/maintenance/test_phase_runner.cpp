/*
 * Runs small phases through run_phase with a recording emitter and checks the events that come
 * out. A phase sends a start event, progress events from a ticker while the work runs, and then a
 * completion or error event; the work's value or error text comes back to the caller. The work and
 * the ticker share a counter, and rounding of elapsed time is checked separately.
 */
#include <gtest/gtest.h>

#include "helpers/job_fixtures.hpp"
#include "helpers/recording_emitter.hpp"
#include "maintenance/phase_runner.hpp"
#include "persistence/db/error.hpp"

using namespace quillmoor;
using namespace quillmoor::persistence;
using quillmoor::testing::RecordingEmitter;
using quillmoor::testing::jobs::shape_of;
using quillmoor::testing::jobs::wait_until;

namespace {

bool has_progress(const RecordingEmitter& emitter) {
    for (const auto& name : emitter.names())
        if (name == "migration-progress") return true;
    return false;
}

} // namespace

// The work waits for the ticker's first event instead of for a time, so the
// test sees a progress event however slow the machine.
TEST(PhaseRunner, TickerReportsTheCounterBetweenStartAndCompletion) {
    RecordingEmitter emitter;
    // Shared between the report and the work: the value 70 stored by the work has to appear in the
    // progress event.
    auto processed = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto result =
        reclaim::run_phase(emitter, {"Removing files", 120, processed}, [&]() -> std::expected<int, std::string> {
            processed->store(70);
            // A wait that runs out becomes the phase's error, so the test fails with "no tick" and
            // does not hang.
            if (!wait_until([&] { return has_progress(emitter); })) return std::unexpected(std::string("no tick"));
            return 42;
        });
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, 42);

    auto events = emitter.events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().payload.dump(), R"({"phase":"Removing files","estimatedRows":120})");
    const auto& tick = events[1];
    EXPECT_EQ(tick.name, "migration-progress");
    EXPECT_EQ(tick.payload.at("processedRows"), 70);
    EXPECT_EQ(tick.payload.at("estimatedRows"), 120);
    EXPECT_GE(tick.payload.at("elapsedMs").get<std::uint64_t>(), 1u);
    // shape_of leaves progress events out, so the expected list holds two entries although at
    // least three events were recorded.
    EXPECT_EQ(shape_of(events),
              (std::vector<std::string>{"migration-start Removing files", "migration-complete Removing files"}));
    auto keys = [](const nlohmann::ordered_json& j) {
        std::string out;
        for (auto it = j.begin(); it != j.end(); ++it) out += it.key() + ",";
        return out;
    };
    EXPECT_EQ(keys(tick.payload), "phase,elapsedMs,estimatedRows,processedRows,");
    EXPECT_EQ(keys(events.back().payload), "phase,elapsedMs,");
}

TEST(PhaseRunner, PhaseWithoutCounterSendsNullProcessedRows) {
    RecordingEmitter emitter;
    auto result = reclaim::run_phase(emitter, {"Optimizing file index", 5}, [&]() -> DbResult<void> {
        // A timeout here shows up below: start and completion alone make two events, short of the
        // three required.
        wait_until([&] { return has_progress(emitter); });
        return {};
    });
    ASSERT_TRUE(result);
    auto events = emitter.events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_TRUE(events[1].payload.at("processedRows").is_null());
}

TEST(PhaseRunner, FailureIsLoggedThenReportedWithItsText) {
    RecordingEmitter emitter;
    std::vector<std::string> order;
    // The log callback notes how many events exist when it runs. One event means only the start
    // had been sent, so logging came before migration-error.
    reclaim::PhaseReport report("Building folder index", 0, nullptr, [&](const std::string& error) {
        order.push_back("log " + error + " after " + std::to_string(emitter.names().size()) + " events");
    });
    auto result = reclaim::run_phase(
        emitter, report, []() -> DbResult<void> { return std::unexpected(DbError::sqlite(19, std::string("boom"))); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "boom");
    EXPECT_EQ(order, (std::vector<std::string>{"log boom after 1 events"}));
    auto events = emitter.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].name, "migration-error");
    EXPECT_EQ(events[1].payload.dump(), R"({"phase":"Building folder index","error":"boom"})");
}

TEST(PhaseRunner, ElapsedMillisecondsRoundDown) {
    using namespace std::chrono;
    // 1 s plus 999,999,999 ns is 1,999.999999 ms, which gives 1999. A negative duration gives 0
    // and does not wrap to a huge unsigned number.
    EXPECT_EQ(deferred::elapsed_ms(seconds(1) + nanoseconds(999'999'999)), 1999u);
    EXPECT_EQ(deferred::elapsed_ms(nanoseconds(999'999)), 0u);
    EXPECT_EQ(deferred::elapsed_ms(nanoseconds(-5)), 0u);
}
