/*
 * Tests how an expired access token is renewed, first at the level of one request to the token
 * endpoint and then for an account whose tokens lie in the keychain. A fake cloud server answers
 * the requests and records them, so the tests can check both the result and what was sent. The
 * account tests set the clock themselves and follow the path from stored tokens through the
 * refresh and back into the store. Failures must leave the stored tokens as they were.
 */
#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "cloud/accounts/authenticated.hpp"
#include "cloud/credentials/credentials.hpp"
#include "cloud/oauth/config.hpp"
#include "cloud/oauth/flow.hpp"
#include "cloud_fake.hpp"
#include "keychain_fixture.hpp"
#include "support/runtime.hpp"

namespace quillmoor::cloud {
namespace {

namespace json = support::json;
using models::source::CloudProvider;
using testing::CloudFake;
using types::CloudErrorKind;
using types::TokenInfo;

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// One fake server serves the whole suite, and each test resets it, because several tests count the
// requests it has received.
class TokenRefresh : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_fake = std::make_unique<CloudFake>(); }
    static void TearDownTestSuite() { s_fake.reset(); }
    void SetUp() override {
        s_fake->control("/_fake/reset", json::Json::object());
        // Of the refresh tokens used here, rt-old is the one registered as accepted, which is why
        // a test can use another name to get a refusal. This follows the reset so that it applies
        // to the fresh state.
        s_fake->accept_tokens({}, {"rt-old"});
    }

    // Runs the coroutine to its end on the fixture's runtime and hands back its result, so that
    // the tests read as plain sequential code.
    types::Result<TokenInfo> refresh(oauth::OAuthConfig config, std::string token = "rt-old") {
        return support::block_on(m_runtime, oauth::refresh_access_token(std::move(config), std::move(token)));
    }

    support::Runtime m_runtime{2, 2};
    static inline std::unique_ptr<CloudFake> s_fake;
};

TEST_F(TokenRefresh, SendsExactlyThreeFieldsAndKeepsOrReplacesTheRefreshToken) {
    // The expiry is the time of the answer plus 14400 seconds. That moment is unknown, so it is
    // bounded from both sides: for a request running from second 1000 to 1002, the expiry must lie
    // from 15400 to 15402.
    std::int64_t before = now_seconds();
    auto dropbox = refresh(oauth::OAuthConfig::dropbox());
    ASSERT_TRUE(dropbox) << dropbox.error().display();
    // Dropbox answers a refresh without a new refresh token: the old one stays.
    EXPECT_EQ(dropbox->refresh_token, "rt-old");
    EXPECT_TRUE(dropbox->access_token.starts_with("at-"));
    EXPECT_GE(dropbox->expires_at, before + 14400);
    EXPECT_LE(dropbox->expires_at, now_seconds() + 14400);
    auto sent = s_fake->requests_to("/oauth2/token");
    ASSERT_EQ(sent.size(), 1u);
    // Comparing the whole body fixes the number, order and encoding of the fields, so an added
    // client secret or scope would fail here.
    EXPECT_EQ(sent[0]["body"], "client_id=fakeappkey12345&refresh_token=rt-old&grant_type=refresh_token");
    EXPECT_EQ(sent[0]["headers"]["Content-Type"], "application/x-www-form-urlencoded");

    auto microsoft = refresh(oauth::OAuthConfig::microsoft());
    ASSERT_TRUE(microsoft) << microsoft.error().display();
    // This endpoint does send a new refresh token, and it must replace rt-old, the opposite of the
    // case above.
    EXPECT_NE(microsoft->refresh_token, "rt-old");
    EXPECT_TRUE(microsoft->refresh_token.starts_with("rt-"));
}

TEST_F(TokenRefresh, FailuresSayWhatTheEndpointDid) {
    // The fake answers with status and the members of rule. With prefix set, display is just the
    // start of the expected text, for a message whose end is left open.
    struct Case {
        int status;
        json::Json rule;
        const char* display;
        bool prefix = false;
    };
    // The cases fall into three groups: 400 and 401 both mean that the refresh token is no longer
    // accepted, another error status is reported with its number and body, and a 200 can still
    // fail when its body has a fractional lifetime, lacks a field or repeats one.
    const Case cases[] = {
        {400,
         {{"body", "{\"error\":\"invalid_grant\"}"}},
         "Failed to refresh tokens: Refresh token expired or revoked: {\"error\":\"invalid_grant\"}"},
        {401, {{"body", ""}}, "Failed to refresh tokens: Refresh token expired or revoked: "},
        {403, {{"body", "no"}}, "Failed to refresh tokens: Token endpoint returned 403: no"},
        {200,
         {{"body", R"({"access_token":"a","token_type":"bearer","expires_in":3600.5})"}},
         "Failed to refresh tokens: Failed to parse token response: invalid type: ",
         true},
        {200,
         {{"body", R"({"access_token":"a","token_type":"bearer"})"}},
         "Failed to refresh tokens: Failed to parse token response: missing field `expires_in`"},
        {200,
         {{"body", R"({"access_token":"a","access_token":"b","token_type":"x","expires_in":1})"}},
         "Failed to refresh tokens: Failed to parse token response: duplicate field `access_token`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        s_fake->script("POST", "/oauth2/token", c.status, c.rule);
        auto result = refresh(oauth::OAuthConfig::dropbox());
        ASSERT_FALSE(result);
        if (c.prefix)
            EXPECT_TRUE(result.error().display().starts_with(c.display)) << result.error().display();
        else
            EXPECT_EQ(result.error().display(), c.display);
    }
    // Extra members are ignored; a negative lifetime is an expiry in the past.
    s_fake->script("POST", "/oauth2/token", 200,
                   {{"body", R"({"access_token":"a","token_type":"bearer","expires_in":-60,"scope":"x",
                                "refresh_token":null})"}});
    // With expires_in at -60 the expiry is a minute before the answer, so it is below the current
    // time. The null refresh_token counts as absent, and rt-old is kept.
    auto past = refresh(oauth::OAuthConfig::dropbox());
    ASSERT_TRUE(past) << past.error().display();
    EXPECT_LT(past->expires_at, now_seconds());
    EXPECT_EQ(past->refresh_token, "rt-old");

    auto config = oauth::OAuthConfig::dropbox();
    // Loopback port 1 normally has no listener, so the connection itself fails. That must be a
    // Network error, unlike the answers above, which did reach an endpoint.
    config.token_url = "http://127.0.0.1:1/oauth2/token";
    auto unreachable = refresh(config);
    ASSERT_FALSE(unreachable);
    EXPECT_EQ(unreachable.error().kind, CloudErrorKind::Network);
    EXPECT_TRUE(unreachable.error().display().starts_with("Network error: Refresh request failed: "));
}

// Opens the account's drive, since a drive itself cannot wait in a future.
asio::awaitable<std::expected<void, std::string>> open_account_drive(support::Runtime& runtime,
                                                                     accounts::TokenSource source) {
    // The drive is dropped at the end of this coroutine, and only success or the error text is
    // passed out to block_on.
    auto drive = co_await accounts::open_drive(runtime, "acct", CloudProvider::Dropbox, std::move(source));
    if (!drive) co_return std::unexpected(drive.error());
    co_return std::expected<void, std::string>{};
}

// The tokens of accounts in the real keyring, under names of their own.
class AccountTokens : public TokenRefresh {
protected:
    std::expected<std::string, std::string> token_for(CloudProvider provider, std::int64_t now) {
        // The clock is a function returning the given now, so a test can choose how much lifetime
        // is left without waiting. The call blocks until the token is there, so the local source
        // outlives its use.
        accounts::TokenSource source{&m_store, [now] { return now; }};
        return support::block_on(m_runtime, accounts::get_refreshed_token(m_runtime, "acct", provider, source));
    }

    // Declared before the store, which is built on it: members are constructed in this order and
    // destroyed in reverse.
    testing::PrefixedKeychain m_keychain{"account-tokens"};
    credentials::CredentialStore m_store{m_keychain};
};

TEST_F(AccountTokens, AStoredTokenServesUntilFewerThan300SecondsRemain) {
    constexpr std::int64_t expiry = 2'000'000'000;
    ASSERT_TRUE(m_store.store_tokens("acct", "at-stored", "rt-old", expiry));

    // Exactly 300 seconds remain here, which is still enough, so the stored token comes back and
    // no request goes out. One second later, at expiry - 299, only 299 remain and the refresh
    // happens.
    EXPECT_EQ(token_for(CloudProvider::Dropbox, expiry - 300), "at-stored");
    EXPECT_TRUE(s_fake->requests_to("/oauth2/token").empty());

    auto fresh = token_for(CloudProvider::Dropbox, expiry - 299);
    ASSERT_TRUE(fresh) << fresh.error();
    EXPECT_NE(*fresh, "at-stored");
    EXPECT_EQ(s_fake->requests_to("/oauth2/token").size(), 1u);
    auto stored = m_store.get_tokens("acct");
    ASSERT_TRUE(stored);
    // The token handed out and the token stored must be the same, or the next caller would work
    // with a different one.
    EXPECT_EQ(stored->access_token, *fresh);
    EXPECT_EQ(stored->refresh_token, "rt-old"); // sent again beside the new access token
    EXPECT_GT(stored->expires_at, now_seconds());

    // An expiry stored as 0 always refreshes; OneDrive goes to its own endpoint.
    ASSERT_TRUE(m_store.store_tokens("acct", "at-zero", "rt-old", 0));
    auto onedrive = token_for(CloudProvider::OneDrive, now_seconds());
    ASSERT_TRUE(onedrive) << onedrive.error();
    EXPECT_EQ(s_fake->requests_to("/common/oauth2/v2.0/token").size(), 1u);
    // The refresh token that came with the answer has to be written too, not just the access
    // token.
    EXPECT_NE(m_store.get_tokens("acct")->refresh_token, "rt-old");
}

TEST_F(AccountTokens, FailuresKeepTheStoredTokens) {
    // Nothing is stored under acct yet, so the call fails on reading the keychain, before a
    // request is made.
    auto missing = token_for(CloudProvider::Dropbox, now_seconds());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "Failed to get cloud credentials: Credential error: No matching entry found in secure storage");
    EXPECT_TRUE(s_fake->requests_to("/oauth2/token").empty());

    // The expiry of 0 forces a refresh, and rt-revoked is not among the tokens accepted in SetUp,
    // so the endpoint refuses it.
    ASSERT_TRUE(m_store.store_tokens("acct", "at-stored", "rt-revoked", 0));
    auto revoked = token_for(CloudProvider::Dropbox, now_seconds());
    ASSERT_FALSE(revoked);
    EXPECT_TRUE(revoked.error().starts_with(
        "Failed to refresh token: Failed to refresh tokens: Refresh token expired or revoked: "))
        << revoked.error();
    EXPECT_EQ(m_store.get_tokens("acct")->access_token, "at-stored");

    // The keychain refuses the write: no token is handed out that it does not hold.
    ASSERT_TRUE(m_store.store_tokens("acct", "at-stored", "rt-old", 0));
    // Wraps the same keychain and fails its writes. The stored tokens can therefore be read and
    // refreshed, and the error appears only when the new ones are to be saved.
    testing::FailingKeychain failing(m_keychain, testing::FailingKeychain::Call::Write, 10, "disk full");
    // The callback takes a duration and returns at once, so the test spends no time in it.
    credentials::CredentialStore failing_store(failing, [](std::chrono::milliseconds) {});
    accounts::TokenSource source{&failing_store, [] { return now_seconds(); }};
    auto client = support::block_on(m_runtime, open_account_drive(m_runtime, source));
    ASSERT_FALSE(client);
    EXPECT_TRUE(client.error().starts_with("Failed to store refreshed tokens: Credential error: ")) << client.error();
    // Read through m_store, which bypasses the failing wrapper and shows what the keychain really
    // holds.
    EXPECT_EQ(m_store.get_tokens("acct")->access_token, "at-stored");
}

} // namespace
} // namespace quillmoor::cloud
