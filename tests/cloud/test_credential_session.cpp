/*
 * Checks how the credentials code behaves when the keyring is absent or locked, and how the
 * fingerprint key is made and kept. The first two tests use the free functions and run their
 * bodies in a child process started with a chosen bus, while the parent only reports the child's
 * outcome. The last test needs no child: it drives a CredentialStore over a test keychain from
 * several threads, then inspects and damages the stored item.
 */
#include "cloud/credentials/credentials.hpp"

#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "helpers/keyring_child.hpp"
#include "keychain_fixture.hpp"

namespace quillmoor::cloud::credentials {
namespace {

using testing::ChildBus;
using testing::in_keyring_child;
using testing::PrefixedKeychain;
using testing::rerun_in_child;
using Json = support::json::Json;

// Nothing on the bus: every operation is a credential error that says so,
// nothing is kept anywhere else, and deleting still returns quietly.
TEST(CredentialsWithoutService, EveryOperationFailsWithAClearText) {
    // The parent takes this branch, starts the test again and returns. In the child the condition
    // is false, so the body below runs and no further child is started.
    if (!in_keyring_child()) {
        auto child = rerun_in_child(ChildBus::Nothing);
        ASSERT_TRUE(child) << child.error().message;
        return;
    }
    // Only the start of the message: rfind(expected, 0) yields 0 just when the text begins with
    // it, so more detail may follow.
    const std::string expected = "Credential error: No keyring is available: no Secret Service answers on the "
                                 "session bus";
    auto read = get_secret_json("qm-test-no-service");
    auto stored = store_secret_json("qm-test-no-service", Json{{"password", "p"}});
    auto tokens = get_tokens("qm-test-no-service");
    auto key = load_or_create_fingerprint_key();
    // All four must have failed before the loop takes the addresses of their errors.
    ASSERT_FALSE(read);
    ASSERT_FALSE(stored);
    ASSERT_FALSE(tokens);
    ASSERT_FALSE(key);
    for (const auto* error : {&read.error(), &stored.error(), &tokens.error(), &key.error()})
        EXPECT_EQ(error->display().rfind(expected, 0), 0u) << error->display();
    delete_credential("qm-test-no-service");
    delete_legacy_entries("qm-test-no-service");
}

// Locks the keyring directly through libsecret, behind the back of the credentials code. A failed
// ASSERT leaves only this helper, not the test that called it.
void lock_default_collection() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_TRUE(service) << error->message;
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    // No error message is printed here because libsecret can return null without setting an error,
    // when no collection has the default alias.
    ASSERT_TRUE(collection);
    GList* objects = g_list_append(nullptr, collection);
    // Returns how many objects were locked; one collection was passed, so anything but 1 means it
    // stayed open.
    EXPECT_EQ(secret_service_lock_sync(service, objects, nullptr, nullptr, &error), 1);
    // Frees the list nodes only; the collection's reference is dropped separately on the next
    // line.
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);
}

// A locked keyring must read as locked, never as "no secret": not for a
// whole value, not for a chunked one (whose count item is locked too), not
// for tokens, and the fingerprint key must not be made afresh over it.
TEST(CredentialsLocked, ALockedKeyringIsReportedAsLocked) {
    if (!in_keyring_child()) {
        auto child = rerun_in_child(ChildBus::PrivateKeyring);
        ASSERT_TRUE(child) << child.error().message;
        return;
    }
    // With its two quotes the long value is 150,002 bytes, past the 100,000-byte limit, so it is
    // stored as chunks with a count item.
    for (auto stored : {store_secret_json("short", Json{{"password", "p"}}),
                        store_secret_json("long", Json(std::string(150'000, 'l'))), store_tokens("acct", "a", "r", 1)})
        ASSERT_TRUE(stored) << stored.error().display();
    // The key has to exist before the lock, so that the later call meets a locked item and not a
    // missing one.
    auto key = load_or_create_fingerprint_key();
    ASSERT_TRUE(key) << key.error().display();
    lock_default_collection();

    auto short_read = get_secret_json("short");
    auto long_read = get_secret_json("long");
    auto tokens = get_tokens("acct");
    auto stored = store_secret_json("short", Json{{"password", "q"}});
    auto key_again = load_or_create_fingerprint_key();
    ASSERT_FALSE(short_read);
    ASSERT_FALSE(long_read);
    ASSERT_FALSE(tokens);
    ASSERT_FALSE(stored);
    ASSERT_FALSE(key_again);
    const std::pair<const char*, const CloudError*> errors[] = {
        {"whole value", &short_read.error()}, {"chunked value", &long_read.error()},   {"tokens", &tokens.error()},
        {"store", &stored.error()},           {"fingerprint key", &key_again.error()},
    };
    for (auto [what, error] : errors) {
        SCOPED_TRACE(what);
        EXPECT_EQ(error->kind, types::CloudErrorKind::Credential);
        EXPECT_EQ(error->display().rfind("Credential error: The keyring is locked", 0), 0u) << error->display();
    }
}

TEST(FingerprintKey, MadeOnceThenReadBackByEveryCaller) {
    PrefixedKeychain keychain("fingerprint");
    CredentialStore store(keychain);
    // Sized before the threads start, so the references stay valid and each thread writes only its
    // own slot.
    std::vector<FingerprintKey> seen(8);
    std::vector<std::thread> callers;
    for (auto& slot : seen)
        callers.emplace_back([&store, &slot] { slot = store.fingerprint_key().value_or(FingerprintKey{}); });
    for (auto& t : callers) t.join();

    const auto first = seen.front();
    // Failed calls leave a default key in their slots. If all of them failed, the slots would
    // still be equal, and only this check would notice.
    EXPECT_NE(first, FingerprintKey{});
    for (const auto& key : seen) EXPECT_EQ(key, first);
    auto stored = keychain.bytes_of(std::string(FINGERPRINT_KEY_ITEM));
    // Two hex digits for each byte, so 32 digits hold a 16-byte key.
    ASSERT_EQ(stored.size(), 32u);
    EXPECT_EQ(stored.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The low byte of k0 comes first: if it is 0x0a, the text starts with "0a".
    EXPECT_EQ(stored.substr(0, 2), fmt::format("{:02x}", first.k0 & 0xff)) << "k0 holds the first bytes";

    // Another keyring makes another key; one whose item is unreadable makes a new one.
    PrefixedKeychain elsewhere("fingerprint-other");
    // Falling back on first turns a failed call into a test failure, since the two keys would then
    // be equal.
    EXPECT_NE(CredentialStore(elsewhere).fingerprint_key().value_or(first), first);
    ASSERT_TRUE(keychain.write(std::string(FINGERPRINT_KEY_ITEM), "not hex"));
    auto remade = store.fingerprint_key();
    ASSERT_TRUE(remade);
    EXPECT_NE(*remade, first);
    // The same key again shows that the replacement was stored and is not made anew by each call.
    EXPECT_EQ(store.fingerprint_key().value_or(FingerprintKey{}), *remade);
}

} // namespace
} // namespace quillmoor::cloud::credentials
