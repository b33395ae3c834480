/*
 * Checks storing, looking up and removing secrets in the desktop keyring, and how failures are
 * told apart: not found, unavailable and locked. The first tests use the session bus they are
 * started on. The tests for a missing service and for a locked keyring start themselves again in a
 * child process with a bus of its own, and only the child runs the checks. The locked case also
 * listens on the bus to prove that no call asked for an unlock.
 */
#include "platform/secret_service.hpp"

#include <atomic>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "helpers/keyring_child.hpp"

namespace {

namespace secrets = quillmoor::platform::secret_service;
using quillmoor::testing::ChildBus;
using quillmoor::testing::in_keyring_child;
using quillmoor::testing::rerun_in_child;
using quillmoor::testing::unique_secret_key;
using secrets::SecretErrorKind;

// Each value is written over an earlier one under the same key, so reading it back also shows that
// the second store replaced the first.
TEST(SecretService, StoresReplacesAndDeletesByKey) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The last value has a zero byte in the middle and its length given, so it must come back as 3
    // bytes and not be cut at the zero. The empty value must read as found, not as missing.
    const Case cases[] = {
        {"text", "hunter2"},
        {"empty", ""},
        {"bytes that are not UTF-8", std::string("\xff\x00\xfe", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto key = unique_secret_key("roundtrip");
        ASSERT_TRUE(secrets::store(key, "first")) << "store";
        ASSERT_TRUE(secrets::store(key, c.bytes)) << "replace";
        auto read = secrets::lookup(key);
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(*read, c.bytes);
        ASSERT_TRUE(secrets::remove(key));
        auto gone = secrets::lookup(key);
        // Checked before the lines below, because an error may only be read from a result that
        // failed.
        ASSERT_FALSE(gone);
        EXPECT_EQ(gone.error().kind, SecretErrorKind::NotFound);
        EXPECT_EQ(gone.error().message, "No matching entry found in secure storage");
    }
}

TEST(SecretService, KeysAreSeparateAndAMissingKeyIsNotFound) {
    auto a = unique_secret_key("a"), b = unique_secret_key("b");
    ASSERT_TRUE(secrets::store(a, "alpha"));
    ASSERT_TRUE(secrets::store(b, "beta"));
    EXPECT_EQ(secrets::lookup(a).value_or("?"), "alpha");
    ASSERT_TRUE(secrets::remove(a));
    EXPECT_EQ(secrets::lookup(b).value_or("?"), "beta");
    ASSERT_TRUE(secrets::remove(b));
    // A second removal reports that nothing was there instead of counting as success.
    auto again = secrets::remove(b);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, SecretErrorKind::NotFound);
}

// Without anything on the bus every call is a clear failure, never a crash
// and never some other place to keep the secret.
TEST(SecretServiceWithoutService, EveryCallFailsAsUnavailable) {
    // The parent only starts the child and passes on its outcome. The child runs this same test,
    // finds itself inside and goes on to the checks below.
    if (!in_keyring_child()) {
        auto child = rerun_in_child(ChildBus::Nothing);
        ASSERT_TRUE(child) << child.error().message;
        return;
    }
    // All three calls are made before any check, so one wrong result does not keep the others from
    // running.
    auto looked = secrets::lookup("qm-test-no-service");
    auto stored = secrets::store("qm-test-no-service", "value");
    auto removed = secrets::remove("qm-test-no-service");
    ASSERT_FALSE(looked);
    ASSERT_FALSE(stored);
    ASSERT_FALSE(removed);
    for (const auto* error : {&looked.error(), &stored.error(), &removed.error()}) {
        EXPECT_EQ(error->kind, SecretErrorKind::Unavailable);
        EXPECT_TRUE(error->message.starts_with("No keyring is available: no Secret Service answers on the session bus"))
            << error->message;
    }
}

void lock_default_collection() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(service) << error->message;
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    // The lookup can give null without an error when the alias points to no collection, hence the
    // fallback text.
    ASSERT_TRUE(collection) << (error ? error->message : "no default collection");
    GList* objects = g_list_append(nullptr, collection);
    // The call returns how many objects it locked, and one was passed in.
    EXPECT_EQ(secret_service_lock_sync(service, objects, nullptr, nullptr, &error), 1);
    // This frees the list alone; the collection in it is released by the next line.
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);
}

// Counts the Secret Service's Unlock calls and the prompts shown for any
// call on the session bus: each puts the desktop's password prompt up and
// waits on it.
class PromptWatch {
public:
    PromptWatch() {
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        EXPECT_TRUE(address) << error->message;
        auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        // A connection of its own, apart from the shared one libsecret uses, so what it receives
        // is a copy of other clients' traffic.
        m_watcher = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &error);
        g_free(address);
        EXPECT_TRUE(m_watcher) << error->message;
        // Added before the match rules so that no matching call can arrive uncounted. The filter
        // keeps a bare pointer to this object, which must therefore stay in place while the
        // connection is open.
        g_dbus_connection_add_filter(m_watcher, &PromptWatch::on_message, this, nullptr);
        // The bus normally delivers a method call to its addressee only; eavesdrop='true' asks for
        // calls meant for others too. Pings are matched as well because they serve as the marker
        // in prompts_so_far.
        for (const char* rule : {"eavesdrop='true',type='method_call',interface='org.freedesktop.Secret.Service',"
                                 "member='Unlock'",
                                 "eavesdrop='true',type='method_call',interface='org.freedesktop.Secret.Prompt'",
                                 "eavesdrop='true',type='method_call',interface='org.freedesktop.DBus.Peer',"
                                 "member='Ping'"}) {
            GVariant* reply = g_dbus_connection_call_sync(
                m_watcher, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
                g_variant_new("(s)", rule), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
            EXPECT_TRUE(reply) << error->message;
            if (reply) g_variant_unref(reply);
        }
    }
    ~PromptWatch() {
        g_dbus_connection_close_sync(m_watcher, nullptr, nullptr);
        g_object_unref(m_watcher);
    }

    // The unlocks and prompts asked for so far: a Ping sent on libsecret's
    // own (shared) connection reaches the watcher after every call before it.
    int prompts_so_far() {
        // Read before the Ping is sent, or a quick arrival would already be in the number and the
        // wait would run to its end.
        int pings = m_pings.load();
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
        g_object_unref(bus);
        // Waits at most 500 times 10 ms, about 5 seconds, for the watcher's thread to count the
        // marker.
        for (int i = 0; i < 500 && m_pings.load() == pings; ++i) g_usleep(10 * 1000);
        EXPECT_GT(m_pings.load(), pings) << "the watcher never saw the marker";
        return m_prompts.load();
    }

private:
    // Overheard calls are counted and dropped, never answered.
    static GDBusMessage* on_message(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self) {
        // Replies and outgoing messages must pass untouched, or the constructor's AddMatch calls
        // would never get their answers.
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
        auto* watch = static_cast<PromptWatch*>(self);
        std::string_view member = g_dbus_message_get_member(message) ? g_dbus_message_get_member(message) : "";
        // The match rules let in nothing else but Unlock and Prompt calls, so whatever is not a
        // Ping counts as a prompt.
        if (member == "Ping")
            ++watch->m_pings;
        else
            ++watch->m_prompts;
        // The filter owns the message it is given. Returning null drops it, so it has to be
        // released here, and GDBus does not go on to answer a call meant for someone else.
        g_object_unref(message);
        return nullptr;
    }

    GDBusConnection* m_watcher = nullptr;
    // Both counters are raised on GDBus's worker thread and read on the test's thread.
    std::atomic<int> m_prompts{0};
    std::atomic<int> m_pings{0};
};

// A locked keyring must not read as "no secret": a plain lookup answers
// nothing for both. Nor may it ask to be unlocked: the prompt waits without
// limit, and whatever waits for the secret with it. Unlocking again needs
// the password at a prompt, so this runs in a keyring of its own.
TEST(SecretServiceLocked, LockedCollectionIsLockedNotMissing) {
    if (!in_keyring_child()) {
        auto child = rerun_in_child(ChildBus::PrivateKeyring);
        ASSERT_TRUE(child) << child.error().message;
        return;
    }
    const std::string key = "qm-test-locked";
    ASSERT_TRUE(secrets::store(key, "value"));
    lock_default_collection();
    // Started after the lock, so that only the three calls below are counted.
    PromptWatch watch;
    auto looked = secrets::lookup(key);
    auto stored = secrets::store(key, "other");
    auto removed = secrets::remove(key);
    ASSERT_FALSE(looked);
    ASSERT_FALSE(stored);
    ASSERT_FALSE(removed);
    for (const auto* error : {&looked.error(), &stored.error(), &removed.error()}) {
        EXPECT_EQ(error->kind, SecretErrorKind::Locked) << error->message;
        EXPECT_TRUE(error->message.starts_with("The keyring is locked")) << error->message;
    }
    // Read after all three calls, since the marker only vouches for what was sent before it.
    EXPECT_EQ(watch.prompts_so_far(), 0) << "no unlock prompt";
}

} // namespace
