// The sync interval: the setter feeds the running scheduler through the
// interval channel; start-up never gets a period the scheduler cannot use.

#include <thread>

#include "commands/settings_startup.hpp"
#include "settings_fixture.hpp"

using namespace quillmoor;
using namespace quillmoor::testing;

namespace {
class SyncInterval : public SettingsTest {};
} // namespace

TEST_F(SyncInterval, ASubscribedSchedulerReceivesTheNewPeriod) {
    int notified = 0;
    // The callback counts sends, while the receiver tracks whether the latest value has been
    // taken. The two are checked separately below.
    auto receiver = m_interval->subscribe([&] { ++notified; });
    EXPECT_FALSE(receiver->has_changed());
    ASSERT_TRUE(call("set_sync_interval", {{"minutes", 15}}));
    EXPECT_TRUE(receiver->has_changed());
    // Minutes become seconds on the way to the channel: 15 * 60 = 900. Taking the value also marks
    // it as seen, so has_changed turns false again.
    EXPECT_EQ(receiver->take(), 900u);
    EXPECT_FALSE(receiver->has_changed());
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(answer_text("get_sync_interval"), "15");
}

TEST_F(SyncInterval, WithoutASchedulerTheValueIsStoredAndBroadcastOnly) {
    ASSERT_TRUE(call("set_sync_interval", {{"minutes", 30}}));
    // With no receiver subscribed the channel keeps its initial 600 seconds, although 30 minutes
    // (1800 seconds) was stored.
    EXPECT_EQ(m_interval->latest(), 600u);
    EXPECT_EQ(stored_text("sync_interval_minutes"), "30");
    EXPECT_EQ(m_events->names(), std::vector<std::string>{"sync-interval-changed"});
}

TEST_F(SyncInterval, AFailedWriteLeavesTheChannelAlone) {
    // The receiver must exist before the failing call. Without a subscriber the channel would keep
    // 600 even after a successful write, and the test would prove nothing.
    auto receiver = m_interval->subscribe();
    lock_key("sync_interval_minutes");
    EXPECT_EQ(answer_text("set_sync_interval", {{"minutes", 20}}), LOCKED);
    EXPECT_FALSE(receiver->has_changed());
    EXPECT_EQ(m_interval->latest(), 600u);
}

TEST_F(SyncInterval, StartUpPeriodIsTheDefaultOrClampedIntoTheLimits) {
    // Numbers are clamped to 5 to 60 minutes, so 0 and 4 give 300 seconds and 90 gives 3600. Texts
    // that do not parse give the default 600. That includes 4294967296, which is one past the
    // unsigned 32-bit range and so is not clamped down to 3600.
    struct Case {
        const char* stored; // nullptr: no row
        std::uint64_t seconds;
    } cases[] = {{nullptr, 600}, {"15", 900}, {"0", 300},  {"4", 300},         {"90", 3600},
                 {"abc", 600},   {"", 600},   {"-5", 600}, {"4294967296", 600}};
    for (const auto& c : cases) {
        exec("DELETE FROM settings WHERE key = 'sync_interval_minutes'");
        if (c.stored) store("sync_interval_minutes", c.stored);
        EXPECT_EQ(commands::settings::startup_sync_period_seconds(db()), c.seconds) << (c.stored ? c.stored : "none");
    }
    // A readable "0" would give 300, so the 600 below can come only from the default used when no
    // connection is available.
    store("sync_interval_minutes", "0");
    EXPECT_EQ(without_read_connection([&] { return commands::settings::startup_sync_period_seconds(db()); }), 600u);
}

TEST_F(SyncInterval, AWaitingReceiverWakesOnlyForANewValue) {
    auto receiver = m_interval->subscribe();
    EXPECT_FALSE(receiver->wait_changed(std::chrono::milliseconds(10)));
    std::thread sender([&] { m_interval->send(120); });
    // An EXPECT is used because an ASSERT would leave the test before the join, and destroying a
    // joinable thread ends the whole program.
    EXPECT_TRUE(receiver->wait_changed(std::chrono::seconds(30)));
    sender.join();
    EXPECT_EQ(receiver->take(), 120u);
    // Dropping the receiver ends its subscription. The next send then returns false and leaves the
    // latest value at 120.
    receiver.reset();
    EXPECT_EQ(m_interval->receiver_count(), 0u);
    EXPECT_FALSE(m_interval->send(300));
    EXPECT_EQ(m_interval->latest(), 120u);
}
