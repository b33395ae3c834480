#include "platform/secret_service.hpp"

#include <string>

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

TEST(SecretService, StoresReplacesAndDeletesByKey) {
    struct Case {
        const char* what;
        std::string bytes;
    };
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
    auto again = secrets::remove(b);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, SecretErrorKind::NotFound);
}

// Without anything on the bus every call is a clear failure, never a crash
// and never some other place to keep the secret.
TEST(SecretServiceWithoutService, EveryCallFailsAsUnavailable) {
    if (!in_keyring_child()) {
        auto child = rerun_in_child(ChildBus::Nothing);
        ASSERT_TRUE(child) << child.error().message;
        return;
    }
    auto looked = secrets::lookup("qm-test-no-service");
    auto stored = secrets::store("qm-test-no-service", "value");
    auto removed = secrets::remove("qm-test-no-service");
    ASSERT_FALSE(looked);
    ASSERT_FALSE(stored);
    ASSERT_FALSE(removed);
    for (const auto* error : {&looked.error(), &stored.error(), &removed.error()}) {
        EXPECT_EQ(error->kind, SecretErrorKind::Unavailable);
        EXPECT_NE(error->message.find("no Secret Service answers on the session bus"), std::string::npos)
            << error->message;
    }
}

void lock_default_collection() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_TRUE(service) << error->message;
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_TRUE(collection) << (error ? error->message : "no default collection");
    GList* objects = g_list_append(nullptr, collection);
    EXPECT_EQ(secret_service_lock_sync(service, objects, nullptr, nullptr, &error), 1);
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);
}

// A locked keyring must not read as "no secret": a plain lookup answers
// nothing for both. Unlocking again needs the password at a prompt, so this
// runs in a keyring of its own.
TEST(SecretServiceLocked, LockedCollectionIsLockedNotMissing) {
    if (!in_keyring_child()) {
        auto child = rerun_in_child(ChildBus::PrivateKeyring);
        ASSERT_TRUE(child) << child.error().message;
        return;
    }
    const std::string key = "qm-test-locked";
    ASSERT_TRUE(secrets::store(key, "value"));
    lock_default_collection();
    auto looked = secrets::lookup(key);
    auto stored = secrets::store(key, "other");
    auto removed = secrets::remove(key);
    ASSERT_FALSE(looked);
    ASSERT_FALSE(stored);
    ASSERT_FALSE(removed);
    for (const auto* error : {&looked.error(), &stored.error(), &removed.error()}) {
        EXPECT_EQ(error->kind, SecretErrorKind::Locked) << error->message;
        EXPECT_NE(error->message.find("Couldn't access platform secure storage"), std::string::npos);
    }
}

} // namespace
