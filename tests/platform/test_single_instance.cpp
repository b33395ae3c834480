// One program per user over a private message bus of each test's own: the
// first claim owns the name, later launches hand over or find out why not.
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "platform/single_instance.hpp"

namespace quillmoor::platform::single_instance {
namespace {

using Outcome = Claim::Outcome;

const InstanceName NAME{"com.quillmoor.Test", "/com/quillmoor/Test"};

// dbus-daemon on a socket of its own; its address is the first line it prints.
struct PrivateBus {
    GSubprocess* daemon = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, nullptr, "dbus-daemon", "--session",
                                           "--nofork", "--print-address=1", nullptr);
    // Members are initialised in the order they are declared, so this must stay below daemon,
    // whose output it reads.
    std::string address = first_line();

    ~PrivateBus() {
        // The wait after the forced exit makes sure the daemon is gone before the test moves on.
        g_subprocess_force_exit(daemon);
        g_subprocess_wait(daemon, nullptr, nullptr);
        g_object_unref(daemon);
    }

    std::string first_line() {
        GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon));
        // Blocks until the daemon prints a line, so no claim is made before there is an address.
        // If the output ends first the line is null and the address stays empty.
        char* line = g_data_input_stream_read_line(out, nullptr, nullptr, nullptr);
        std::string text = line ? line : "";
        g_free(line);
        g_object_unref(out);
        return text;
    }

    ClaimOptions options(bool take_over = false, std::string startup_id = {}) const {
        ClaimOptions o;
        o.take_over = take_over;
        o.startup_id = std::move(startup_id);
        o.bus_address = address;
        // Long enough for an answer served by claim_beside; the test of a busy program sets a
        // shorter time.
        o.answer_timeout_ms = 2'000;
        return o;
    }
};

// A later launch claims on a thread of its own while this thread's main
// context serves the first one's Activate (bounded, so a fault fails
// instead of hanging).
Claim claim_beside(const ClaimOptions& options) {
    // The thread uses options by reference, which holds because get() below waits for it before
    // this function returns.
    auto later = std::async(std::launch::async, [&options] { return claim_instance(NAME, options); });
    // At 5 ms a round, 3000 rounds serve the context for about 15 seconds, well beyond the 2
    // second answer limit. The loop ends as soon as the claim is ready.
    for (int i = 0; i < 3000 && later.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready; ++i) {
        // Handles everything pending without blocking, so the check for the finished claim keeps
        // its turn.
        while (g_main_context_iteration(nullptr, FALSE)) {}
        later.wait_for(std::chrono::milliseconds(5));
    }
    return later.get();
}

TEST(SingleInstance, ASecondLaunchHandsOverAndTheFirstIsActivated) {
    // Declared before the claims, so it is destroyed after them and the bus is still there when
    // they let go of the name.
    PrivateBus bus;
    auto first = claim_instance(NAME, bus.options());
    ASSERT_EQ(first.outcome, Outcome::Primary);
    ASSERT_TRUE(first.primary->owns_name()) << first.message;
    std::vector<std::string> activations;
    first.primary->on_activate([&](const std::string& id) { activations.push_back(id); });

    auto second = claim_beside(bus.options(false, "launcher-7_TIME1234"));
    EXPECT_EQ(second.outcome, Outcome::HandedOver) << second.message;
    EXPECT_FALSE(second.primary);
    auto third = claim_beside(bus.options());
    EXPECT_EQ(third.outcome, Outcome::HandedOver) << third.message;
    // Each later launch activates the first program once, in order, and its startup id arrives
    // unchanged; a launch without one arrives as an empty string.
    EXPECT_EQ(activations, (std::vector<std::string>{"launcher-7_TIME1234", ""}));
    EXPECT_TRUE(first.primary->owns_name());
}

TEST(SingleInstance, AFirstProgramThatDoesNotAnswerIsLeftAlone) {
    PrivateBus bus;
    auto first = claim_instance(NAME, bus.options());
    ASSERT_TRUE(first.primary && first.primary->owns_name());
    auto options = bus.options();
    // The claim below waits out the whole limit, so a short one keeps the test quick.
    options.answer_timeout_ms = 200;
    // Nothing runs this thread's main context: the first program is busy.
    auto second = claim_instance(NAME, options);
    EXPECT_EQ(second.outcome, Outcome::Unanswered);
    EXPECT_FALSE(second.primary);
    EXPECT_FALSE(second.message.empty());
}

TEST(SingleInstance, TheNameOfAProgramThatEndedGoesToTheNextLaunch) {
    PrivateBus bus;
    {
        // The inner scope ends this claim and so gives the name back before the next one asks.
        auto first = claim_instance(NAME, bus.options());
        ASSERT_TRUE(first.primary && first.primary->owns_name());
    }
    auto next = claim_instance(NAME, bus.options());
    ASSERT_EQ(next.outcome, Outcome::Primary);
    EXPECT_TRUE(next.primary->owns_name());
}

// A program replacing itself (an update's restart) is still on the bus when
// the new one asks, and goes without answering.
TEST(SingleInstance, AnOwnerThatGoesWhileAskedLeavesTheNameToTheLaunch) {
    PrivateBus bus;
    GError* error = nullptr;
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    // A bare connection plays the old program, because it must own the name and yet never answer.
    GDBusConnection* ending =
        g_dbus_connection_new_for_address_sync(bus.address.c_str(), flags, nullptr, nullptr, &error);
    ASSERT_TRUE(ending) << error->message;
    GVariant* owned = g_dbus_connection_call_sync(
        ending, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", NAME.bus_name.c_str(), 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    ASSERT_TRUE(owned);
    g_variant_unref(owned);
    // The first Activate it receives closes its connection unanswered.
    auto closing = [](GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                      gpointer) -> GDBusMessage* {
        // The filter also sees replies and the program's own outgoing messages, which pass on. The
        // comparison accepts a null member, as replies have none.
        if (!incoming || g_strcmp0(g_dbus_message_get_member(message), "Activate") != 0) return message;
        g_object_unref(message);
        // Closing the connection makes the bus release its names, so the waiting launch loses the
        // owner it was asking and can take the name itself.
        g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
        return nullptr;
    };
    g_dbus_connection_add_filter(ending, closing, nullptr, nullptr);

    auto launch = claim_beside(bus.options());
    ASSERT_EQ(launch.outcome, Outcome::Primary) << launch.message;
    EXPECT_TRUE(launch.primary->owns_name());
    g_object_unref(ending);
}

TEST(SingleInstance, AnAutomatedRunTakesTheNameOnlyFromAnotherAutomatedRun) {
    PrivateBus bus;
    auto automated = claim_instance(NAME, bus.options(true));
    ASSERT_TRUE(automated.primary && automated.primary->owns_name());
    // Called straight on this thread, with nothing serving the first run's context, so taking over
    // cannot depend on the first run's answer.
    auto next_automated = claim_instance(NAME, bus.options(true));
    ASSERT_EQ(next_automated.outcome, Outcome::Primary);
    EXPECT_TRUE(next_automated.primary->owns_name()) << next_automated.message;
    // The earlier run has to notice the loss, so that two runs do not both believe they own the
    // name.
    EXPECT_FALSE(automated.primary->owns_name());

    // A second bus, because on the first one the name is already held by an automated run.
    PrivateBus user_bus;
    auto users = claim_instance(NAME, user_bus.options());
    ASSERT_TRUE(users.primary && users.primary->owns_name());
    auto beside_users = claim_instance(NAME, user_bus.options(true));
    ASSERT_EQ(beside_users.outcome, Outcome::Primary) << "an automated run never hands over";
    // Being primary and owning the name are separate: this run goes ahead, but the user's program
    // keeps the name and the message says why.
    EXPECT_FALSE(beside_users.primary->owns_name());
    EXPECT_FALSE(beside_users.message.empty());
}

TEST(SingleInstance, WithoutABusTheLaunchRunsAlone) {
    ClaimOptions options;
    // No socket exists at this path, so the connection fails and the launch still gets a primary
    // object, only without the name.
    options.bus_address = "unix:path=/nonexistent/quillmoor-test-bus";
    auto alone = claim_instance(NAME, options);
    ASSERT_EQ(alone.outcome, Outcome::Primary);
    EXPECT_FALSE(alone.primary->owns_name());
    EXPECT_NE(alone.message.find("no session bus"), std::string::npos) << alone.message;
}

} // namespace
} // namespace quillmoor::platform::single_instance
