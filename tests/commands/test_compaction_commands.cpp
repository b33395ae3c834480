/*
 * Runs the compaction commands against real databases and checks the estimate, the answer and the
 * events that follow. compact_database answers null at once and does its work on a thread of its
 * own, so its outcome is found in the recorded events and not in the answer. A test therefore
 * calls manage, invokes the command, waits for jobs_done and only then reads the emitter.
 */
#include <gtest/gtest.h>

#include "commands/command_registry.hpp"
#include "commands/compaction.hpp"
#include "helpers/catalogue.hpp"
#include "helpers/job_fixtures.hpp"
#include "helpers/recording_emitter.hpp"
#include "support/runtime.hpp"

using namespace quillmoor;
using namespace quillmoor::testing::jobs;
using quillmoor::testing::RecordingEmitter;
using quillmoor::testing::TempCatalogue;
using support::json::Json;

namespace {

constexpr std::uint64_t MiB = 1ull << 20;

// The events of one compaction in order. A run refused for lack of room has this shape as well, so
// the phase events alone do not tell whether anything was compacted.
const std::vector<std::string> COMPACTION_SHAPE{"migration-start Compacting database",
                                                "migration-complete Compacting database", "compaction-result"};

class CompactionCommands : public ::testing::Test {
protected:
    support::Runtime runtime{2, 2};
    std::shared_ptr<SharedState> state = std::make_shared<SharedState>();
    CommandRegistry registry{runtime, state};
    std::shared_ptr<RecordingEmitter> emitter = std::make_shared<RecordingEmitter>();

    void SetUp() override { commands::register_compaction_commands(registry); }

    void manage(const persistence::store::Database& db) {
        state->manage(std::make_shared<persistence::store::Database>(db));
        // The type is spelled out because the commands look the emitter up as an EventEmitter;
        // deduced, it would be stored as a RecordingEmitter.
        state->manage<events::EventEmitter>(emitter);
    }

    // Waits until every compaction thread has let go of its emitter copy.
    bool jobs_done() {
        // Two owners remain when no job is running: the fixture's member and the shared state.
        // This holds only after manage has been called; before that the count is one and the wait
        // cannot succeed.
        return wait_until([&] { return emitter.use_count() == 2; });
    }
};

} // namespace

TEST_F(CompactionCommands, EstimateAnswersTheFiveKeysInOrder) {
    TempCatalogue catalogue;
    manage(catalogue.db());
    auto answer = invoke_and_wait(registry, "get_compaction_estimate", Json::object());
    ASSERT_TRUE(answer) << answer.error();
    std::string keys;
    for (auto it = answer->begin(); it != answer->end(); ++it) keys += it.key() + ",";
    EXPECT_EQ(keys, "reclaimableBytes,liveBytes,availableBytes,neededBytes,fits,");
    // A fresh catalogue has nothing worth reclaiming, so no room is needed and the estimate fits
    // on whatever volume the test uses.
    EXPECT_EQ(answer->at("neededBytes"), 0);
    EXPECT_EQ(answer->at("fits"), true);
}

TEST_F(CompactionCommands, MissingStateIsNamed) {
    EXPECT_EQ(invoke_and_wait(registry, "get_compaction_estimate", Json::object()).error(),
              "state not managed for field `db` on command `get_compaction_estimate`");
    TempCatalogue catalogue;
    state->manage(std::make_shared<persistence::store::Database>(catalogue.db()));
    EXPECT_EQ(invoke_and_wait(registry, "compact_database", Json::object()).error(),
              "state not managed for field `app` on command `compact_database`");
}

// Two calls in a row: each answers null at once and each compaction ends
// with its own result after its own phase events.
TEST_F(CompactionCommands, EachCompactionEndsWithItsOwnResult) {
    TempCatalogue catalogue;
    manage(catalogue.db());
    // The second call does not wait for the first compaction to end, so the count of two results
    // below also shows that neither job is lost or merged into the other.
    for (int call = 0; call < 2; ++call) {
        auto answer = invoke_and_wait(registry, "compact_database", Json::object());
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_TRUE(answer->is_null());
    }
    ASSERT_TRUE(jobs_done());
    auto events = emitter->events();
    auto results =
        std::count_if(events.begin(), events.end(), [](const auto& e) { return e.name == "compaction-result"; });
    EXPECT_EQ(results, 2);
    for (const auto& event : events) {
        if (event.name == "compaction-result") {
            EXPECT_EQ(
                event.payload.dump(),
                R"({"bytesReclaimed":null,"skipReason":"not_worthwhile","neededBytes":null,"availableBytes":null})");
        }
    }
    EXPECT_EQ(events.back().name, "compaction-result");
}

TEST_F(CompactionCommands, CompactionWithoutRoomOnItsVolumeIsRefused) {
    TmpfsMount volume(300 * MiB);
    if (!volume.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    // A 300 MiB volume with 257 MiB of free pages in the database file has at most 43 MiB left.
    // With auto-vacuum off, SQLite keeps the freed pages in the file, so they are there to be
    // reclaimed.
    auto db = open_with_free_pages(volume.path() / "quillmoor.db", persistence::store::AutoVacuumMode::None, 257 * MiB);
    manage(db);

    auto estimate = invoke_and_wait(registry, "get_compaction_estimate", Json::object());
    ASSERT_TRUE(estimate) << estimate.error();
    EXPECT_EQ(estimate->at("fits"), false);
    // The command itself succeeds even though there is no room; the refusal arrives later as the
    // skipReason of the result event.
    ASSERT_TRUE(invoke_and_wait(registry, "compact_database", Json::object()));
    ASSERT_TRUE(jobs_done());

    EXPECT_EQ(shape_of(emitter->events()), COMPACTION_SHAPE);
    auto result = emitter->events().back().payload;
    EXPECT_TRUE(result.at("bytesReclaimed").is_null());
    EXPECT_EQ(result.at("skipReason"), "insufficient_disk");
    EXPECT_EQ(result.at("neededBytes"), estimate->at("neededBytes"));
    EXPECT_LE(result.at("availableBytes").get<std::uint64_t>(), 300 * MiB);
    EXPECT_GT(result.at("neededBytes").get<std::uint64_t>(), result.at("availableBytes").get<std::uint64_t>());
}
