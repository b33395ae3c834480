/*
 * Checks the helpers around a sync run against a catalogue and an emitter that records its events.
 * The failure path turns an error into an event, the success path writes the new position and
 * status to the source row and announces changed counts, and the scheduler clears up interrupted
 * sources before it starts its loop. Most tests read the rows back as text, with columns split by
 * a bar and NULL spelled out.
 */
#include "cloud/sync/sync_support.hpp"

#include <chrono>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "cloud/interval_channel.hpp"
#include "cloud/sync/scheduler.hpp"
#include "persistence/db/database.hpp"
#include "sync_fixture.hpp"

namespace quillmoor::cloud::sync {
namespace {

using types::CloudError;

// Whole seconds, rounded down, so that a start time taken before the call compares correctly with
// the stored last_synced_at.
std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The event goes to the interface, which shows and may keep the text:
// a signed link or a password in it must not get there.
TEST(SyncSupport, ErrorEventCarriesTheRedactedText) {
    testing::RecordingEmitter emitter;
    // Two parts of this address are secret: me:pw before the @ and sig=1 after the question mark.
    // Host, path and the trailing reason stay readable.
    emit_sync_error(emitter, 7, CloudError::network("Could not reach https://me:pw@dav.example/x?sig=1 (refused)"));
    auto events = emitter.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "cloud-sync-error");
    EXPECT_EQ(events[0].payload.dump(), "{\"sourceId\":7,\"error\":\"Network error: Could not reach "
                                        "https://<redacted>@dav.example/x?<redacted> (refused)\"}");
}

TEST(SyncSupport, FinalizeStoresThePositionAndAnnouncesTheCount) {
    testing::SyncCatalogue cat;
    testing::RecordingEmitter emitter;
    cat.exec("UPDATE sources SET delta_token = 'old', sync_status = 'syncing', file_count = 0 WHERE id = 1");
    const auto started = now_seconds();

    // With no position the column is set to NULL, so the 'old' token does not survive, and the
    // status leaves 'syncing'.
    ASSERT_TRUE(finalize_sync(cat.db(), emitter, 1, std::nullopt));
    EXPECT_EQ(cat.rows("SELECT delta_token, sync_status FROM sources WHERE id = 1"), "NULL|idle\n");
    EXPECT_GE(cat.number("SELECT last_synced_at FROM sources WHERE id = 1"), started);
    EXPECT_EQ(emitter.names(), std::vector<std::string>{"source-counts-changed"});

    ASSERT_TRUE(finalize_sync(cat.db(), emitter, 1, "cursor-2"));
    EXPECT_EQ(cat.rows("SELECT delta_token FROM sources WHERE id = 1"), "cursor-2\n");
    // Source 2 was never finalized here, which shows that the update is limited to the given id.
    EXPECT_EQ(cat.rows("SELECT delta_token, sync_status FROM sources WHERE id = 2"), "NULL|idle\n");
}

TEST(SyncSupport, FinalizeOfAMissingSourceFailsAndSaysSo) {
    testing::SyncCatalogue cat;
    testing::RecordingEmitter emitter;
    // No row has id 99. The same failure is both returned to the caller and emitted, and it is the
    // one event: no count change is announced.
    auto done = finalize_sync(cat.db(), emitter, 99, "t");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), CloudError::database("Source not found"));
    auto events = emitter.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload.dump(), R"({"sourceId":99,"error":"Database error: Source not found"})");
}

TEST(SyncScheduler, StartsOnceAndResetsInterruptedSources) {
    testing::SyncCatalogue cat;
    // Source 1 stands for a run cut off midway and loses its delta token along with the status.
    // Source 2 ended in an error, so its status and token must both stay.
    cat.exec("UPDATE sources SET sync_status = 'syncing', delta_token = 'a', last_synced_at = 1 WHERE id = 1;"
             "UPDATE sources SET sync_status = 'error', delta_token = 'b' WHERE id = 2;");
    auto channel = IntervalChannel::create(900);
    auto scheduler = SyncScheduler::create(std::make_shared<testing::RecordingEmitter>(),
                                           std::make_shared<persistence::store::Database>(cat.db()), nullptr,
                                           std::shared_ptr<IntervalReceiver>(channel->subscribe()));
    std::vector<std::uint64_t> spawned;
    // Replaces the real loop: it records the interval it is given, and checks that the scheduler
    // passed to it shares the running flag with the original.
    auto spawn = [&](const SyncScheduler& copy, std::uint64_t seconds) {
        EXPECT_EQ(copy.running, scheduler.running);
        spawned.push_back(seconds);
    };
    scheduler.start(spawn);
    EXPECT_EQ(cat.rows("SELECT id, sync_status, delta_token FROM sources ORDER BY id"), "1|idle|NULL\n2|error|b\n");

    // A copy shares the flag: it will not start a second loop.
    SyncScheduler copy = scheduler;
    copy.start(spawn);
    scheduler.start(spawn);
    // Three starts give one entry, and its 900 is the value the interval channel was created with.
    EXPECT_EQ(spawned, std::vector<std::uint64_t>{900});
}

} // namespace
} // namespace quillmoor::cloud::sync
