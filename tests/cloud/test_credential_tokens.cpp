/*
 * Checks how account tokens are stored, converted from an older form, deleted and retried. Tokens
 * live as one JSON blob under the account key; get_tokens reads that first and falls back on three
 * separate items, which it then rewrites as a blob and removes. The retry tests put a keychain
 * that fails a set number of times between the store and the real items, and compare the list of
 * pauses the store asked for. Captured log lines show whether a conversion or a retry took place.
 */
#include "cloud/credentials/credentials.hpp"

#include <string>

#include <gtest/gtest.h>

#include "helpers/log_capture.hpp"
#include "keychain_fixture.hpp"

namespace quillmoor::cloud::credentials {
namespace {

using namespace std::chrono_literals;
using testing::FailingKeychain;
using testing::LogCapture;
using testing::PrefixedKeychain;
using testing::RecordedPauses;

constexpr const char* LOGGER = "quillmoor_lib::cloud::credentials";

// Writes the older form: three items named after the key. The expiry is passed as text so that a
// test can also plant one that does not parse.
void write_legacy(PrefixedKeychain& keychain, const std::string& key, const std::string& expires) {
    ASSERT_TRUE(keychain.write(key + "_access", "old-access"));
    ASSERT_TRUE(keychain.write(key + "_refresh", "old-refresh"));
    ASSERT_TRUE(keychain.write(key + "_expires", expires));
}

TEST(CredentialTokens, StoredCompactlyAndReadBack) {
    PrefixedKeychain keychain("tokens");
    CredentialStore store(keychain);
    ASSERT_TRUE(store.store_tokens("acct", "a", "r", 1700000000));
    // Compared byte for byte, so the member order and the lack of spaces are part of the check.
    EXPECT_EQ(keychain.bytes_of("acct"), R"({"access_token":"a","refresh_token":"r","expires_at":1700000000})");
    auto tokens = store.get_tokens("acct");
    ASSERT_TRUE(tokens) << tokens.error().display();
    EXPECT_EQ(*tokens, (TokenInfo{"a", "r", 1700000000}));

    // Reading is looser than writing: another member order and an unknown member are both
    // accepted.
    ASSERT_TRUE(keychain.write("acct", R"({"expires_at":5,"extra":true,"refresh_token":"r2","access_token":"a2"})"));
    EXPECT_EQ(store.get_tokens("acct").value_or(TokenInfo{}), (TokenInfo{"a2", "r2", 5}));

    // Without "expires_at" the blob does not count and the older form is tried last.
    ASSERT_TRUE(keychain.write("acct", R"({"access_token":"a","refresh_token":"r"})"));
    // No older items exist for this account, so the fallback ends in the not-found error and not
    // in a complaint about the blob.
    EXPECT_EQ(store.get_tokens("acct").error().display(),
              "Credential error: No matching entry found in secure storage");
}

TEST(CredentialTokens, TheOlderThreeItemFormIsReadOnceAndConverted) {
    struct Case {
        const char* expires;
        std::int64_t expected;
    };
    // The expiry may carry a sign: "+42" is read as 42, and "-42" stays negative instead of being
    // refused.
    for (const Case c : {Case{"1700000000", 1700000000}, Case{"+42", 42}, Case{"-42", -42}}) {
        SCOPED_TRACE(c.expires);
        PrefixedKeychain keychain("legacy");
        CredentialStore store(keychain);
        write_legacy(keychain, "acct", c.expires);
        LogCapture log(LOGGER);

        auto tokens = store.get_tokens("acct");
        ASSERT_TRUE(tokens) << tokens.error().display();
        EXPECT_EQ(*tokens, (TokenInfo{"old-access", "old-refresh", c.expected}));
        EXPECT_EQ(log.count_containing("Migrated credentials for acct to consolidated format"), 1u);
        for (const char* gone : {"acct_access", "acct_refresh", "acct_expires"})
            EXPECT_FALSE(keychain.has(gone)) << gone;

        EXPECT_EQ(store.get_tokens("acct").value_or(TokenInfo{}), *tokens) << "now read from the blob";
        // The capture spans both reads, so a second conversion would raise this count to 2.
        EXPECT_EQ(log.count_containing("Migrated"), 1u);
    }
}

TEST(CredentialTokens, AnOlderFormThatCannotBeConvertedIsKept) {
    PrefixedKeychain keychain("legacy-bad");
    // "1e9" is a number to some parsers, but here the expiry must be an optional sign and digits,
    // so the "e" makes it invalid.
    write_legacy(keychain, "acct", "1e9");
    auto unparsable = CredentialStore(keychain).get_tokens("acct");
    ASSERT_FALSE(unparsable);
    EXPECT_EQ(unparsable.error().display(),
              "Credential error: Invalid expiration timestamp: invalid digit found in string");
    EXPECT_TRUE(keychain.has("acct_access"));

    // A conversion whose write fails still answers the tokens and keeps the old items.
    ASSERT_TRUE(keychain.write("acct_expires", "7"));
    // Only the first write fails, and its text holds none of the transient words, so the store
    // does not try again. A second try would find the write working and the conversion would
    // succeed.
    FailingKeychain failing(keychain, FailingKeychain::Call::Write, 1, "Platform secure storage failure: disk full");
    LogCapture log(LOGGER);
    auto tokens = CredentialStore(failing).get_tokens("acct");
    ASSERT_TRUE(tokens) << tokens.error().display();
    EXPECT_EQ(tokens->expires_at, 7);
    EXPECT_EQ(log.count_containing("Failed to migrate credentials for acct: Credential error: Platform secure "
                                   "storage failure: disk full"),
              1u);
    // The old items are the only copy of the tokens at this point, so they may be removed only
    // after the blob has been written.
    EXPECT_TRUE(keychain.has("acct_access"));
    EXPECT_FALSE(keychain.has("acct"));
}

TEST(CredentialTokens, DeletingRemovesEitherFormAndNeverFails) {
    PrefixedKeychain keychain("delete");
    CredentialStore store(keychain);
    write_legacy(keychain, "acct", "1");
    // 200,002 bytes with the quotes, so deleting has a count item and chunks to remove besides the
    // older items written above.
    ASSERT_TRUE(store.store_secret_json("acct", support::json::Json(std::string(200'000, 'x'))));
    store.delete_credential("acct");
    store.delete_legacy_entries("acct");
    for (const char* gone :
         {"acct", "acct_chunks", "acct_chunk_0", "acct_chunk_1", "acct_access", "acct_refresh", "acct_expires"})
        EXPECT_FALSE(keychain.has(gone)) << gone;
    // Nothing is left to delete now, and both calls must still return normally.
    store.delete_credential("acct");
    store.delete_legacy_entries("acct");
}

// Matching depends on case: "the call timed out" counts but "Timed Out" does not. A missing entry
// is not transient either, so looking up an unknown key costs no pauses.
TEST(CredentialRetry, OnlyTheTransientWordsInTheirOwnCapitalsCount) {
    struct Case {
        const char* text;
        bool transient;
    };
    const Case cases[] = {
        {"GDBus.Error:org.freedesktop.DBus.Error.NoReply", true},
        {"lost the dbus", true},
        {"peer disconnected", true},
        {"connection reset", true},
        {"the call timed out", true},
        {"service temporarily unavailable", true},
        {"Timed Out", false},
        {"DBUS gone", false},
        {"Connection refused", false},
        {"No matching entry found in secure storage", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_transient_error(c.text), c.transient) << c.text;
}

TEST(CredentialRetry, TransientFailuresAreRetriedTwiceWithGrowingPauses) {
    PrefixedKeychain keychain("retry");
    // Stored through the plain keychain, so a read can succeed once the planned failures are used
    // up.
    ASSERT_TRUE(CredentialStore(keychain).store_secret_json("k", {{"password", "p"}}));
    struct Case {
        const char* what;
        // How many reads are set to fail; expected_failed_reads is how many of them the store
        // actually runs into before it stops.
        int failures;
        std::string text;
        int expected_failed_reads;
        std::vector<std::chrono::milliseconds> pauses;
        bool succeeds;
    };
    // Three attempts at most. With two failures the pauses are 100 ms and 200 ms and the third
    // attempt succeeds. With five, the third attempt fails too and no pause follows it. "Timed
    // Out" is not transient, so that read ends after one attempt.
    const Case cases[] = {
        {"two passing failures", 2, "Platform secure storage failure: timed out", 2, {100ms, 200ms}, true},
        {"passing failures that go on", 5, "Platform secure storage failure: timed out", 3, {100ms, 200ms}, false},
        {"a lasting failure", 5, "Platform secure storage failure: Timed Out", 1, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FailingKeychain failing(keychain, FailingKeychain::Call::Read, c.failures, c.text);
        RecordedPauses pauses;
        LogCapture log(LOGGER);
        auto read = CredentialStore(failing, pauses.pause()).get_secret_json("k");
        EXPECT_EQ(read.has_value(), c.succeeds);
        if (!read) {
            EXPECT_EQ(read.error().display(), "Credential error: " + c.text);
        }
        EXPECT_EQ(failing.failed(), c.expected_failed_reads);
        EXPECT_EQ(pauses.pauses, c.pauses);
        // A case has either two pauses or none, so both retry messages appear once or not at all.
        EXPECT_EQ(log.count_containing("Credential read failed (attempt 1/3), retrying in 100ms: Credential error: "),
                  c.pauses.empty() ? 0u : 1u);
        EXPECT_EQ(log.count_containing("Credential read failed (attempt 2/3), retrying in 200ms: "),
                  c.pauses.empty() ? 0u : 1u);
    }

    // The lowercase "dbus" makes this failure transient: one write fails, one 100 ms pause follows
    // and the second write goes through.
    FailingKeychain failing_writes(keychain, FailingKeychain::Call::Write, 1, "dbus hiccup");
    RecordedPauses pauses;
    ASSERT_TRUE(CredentialStore(failing_writes, pauses.pause()).store_tokens("t", "a", "r", 1));
    EXPECT_EQ(pauses.pauses, std::vector{100ms});
    // Read through the plain keychain to show that the repeated write reached the real items.
    EXPECT_EQ(CredentialStore(keychain).get_tokens("t").value_or(TokenInfo{}), (TokenInfo{"a", "r", 1}));
}

} // namespace
} // namespace quillmoor::cloud::credentials
