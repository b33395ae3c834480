/*
 * Checks the parts of a sign-in that can be called directly, with no browser, socket or fake
 * provider. They follow a sign-in's own path: the PKCE pair and state, the settings and
 * authorization URL built from them, the reading of the callback request, the page sent back, and
 * the expiry time of the tokens. The request tests run tables of input and expected result. The
 * settings tests change environment variables of the whole process, so they set or clear the ones
 * they depend on and clear them again afterwards.
 */
#include <cstdlib>
#include <ctime>
#include <limits>
#include <regex>

#include <gtest/gtest.h>

#include "cloud/oauth/callback_listener.hpp"
#include "cloud/oauth/config.hpp"
#include "cloud/oauth/flow.hpp"
#include "cloud/oauth/pkce.hpp"

namespace quillmoor::cloud::oauth {
namespace {

using types::CloudErrorKind;

TEST(Pkce, ChallengeOfAKnownVerifierAndFreshPairsHaveTheirShape) {
    // The example pair of RFC 7636, appendix B.
    EXPECT_EQ(code_challenge_for("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

    // The pattern leaves out "+", "/" and "=", which plain base64 can produce and which would need
    // escaping in a URL.
    std::regex url_safe("^[A-Za-z0-9_-]+$");
    auto pair = make_pkce_pair();
    ASSERT_TRUE(pair);
    // 43 characters is what 32 bytes take in base64url without padding (256 bits at 6 a character,
    // rounded up), and the shortest verifier the standard allows. By the same sum the 22
    // characters of the state correspond to 16 bytes.
    EXPECT_EQ(pair->verifier.size(), 43u);
    EXPECT_TRUE(std::regex_match(pair->verifier, url_safe));
    EXPECT_EQ(pair->challenge, code_challenge_for(pair->verifier));
    auto state = make_state();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->size(), 22u);
    EXPECT_TRUE(std::regex_match(*state, url_safe));
    // A second call must give another value: a state that repeated could be known before the
    // sign-in it is meant to protect.
    EXPECT_NE(*make_state(), *state);
}

// The sum of now and a lifetime never overflows: the largest lifetime a
// token endpoint can name saturates, a negative one lies in the past.
TEST(TokenExpiry, LifetimesOfAnySizeGiveATimeWithoutOverflow) {
    auto now = static_cast<std::int64_t>(std::time(nullptr));
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(expiry_from_now(largest), largest);
    // The first lifetime whose plain sum is too large is the limit less now plus one. This one is
    // ten past the limit, so it tests the edge where the check above tests the extreme.
    EXPECT_EQ(expiry_from_now(largest - now + 10), largest);
    // The clock may move on between the two readings, hence the five seconds of tolerance.
    EXPECT_NEAR(static_cast<double>(expiry_from_now(3600)), static_cast<double>(now + 3600), 5.0);
    EXPECT_NEAR(static_cast<double>(expiry_from_now(-60)), static_cast<double>(now - 60), 5.0);
    // The most negative lifetime needs no clamping: adding a positive now moves it towards zero,
    // and it stays far below.
    EXPECT_LT(expiry_from_now(std::numeric_limits<std::int64_t>::min()), 0);
}

TEST(OAuthSettings, ClientIdsComeFromTheEnvironmentEvenWhenEmpty) {
    // The runner may have switched the test mode on, and the checks below on the real hosts need
    // it off.
    unsetenv("QUILLMOOR_E2E");
    setenv("QUILLMOOR_DROPBOX_APP_KEY", "", 1);
    // An empty variable counts as set and gives an empty id, with no default put in its place. The
    // next lines also show that the environment is read anew at each call.
    EXPECT_EQ(OAuthConfig::dropbox().client_id, "");
    setenv("QUILLMOOR_DROPBOX_APP_KEY", "abc123", 1);
    EXPECT_EQ(OAuthConfig::dropbox().client_id, "abc123");
    unsetenv("QUILLMOOR_DROPBOX_APP_KEY");
    setenv("QUILLMOOR_ONEDRIVE_CLIENT_ID", "guid", 1);
    auto microsoft = OAuthConfig::microsoft();
    EXPECT_EQ(microsoft.client_id, "guid");
    unsetenv("QUILLMOOR_ONEDRIVE_CLIENT_ID");

    // The real hosts outside the test mode, whatever the test variables say.
    setenv("QUILLMOOR_TEST_MS_LOGIN", "http://127.0.0.1:1", 1);
    EXPECT_EQ(OAuthConfig::microsoft().token_url, "https://login.microsoftonline.com/common/oauth2/v2.0/token");
    setenv("QUILLMOOR_E2E", "1", 1);
    // The test variable replaces scheme, host and port; the path stays that of the real service.
    EXPECT_EQ(OAuthConfig::microsoft().token_url, "http://127.0.0.1:1/common/oauth2/v2.0/token");
    unsetenv("QUILLMOOR_E2E");
    unsetenv("QUILLMOOR_TEST_MS_LOGIN");
    EXPECT_EQ(OAuthConfig::dropbox().auth_url, "https://www.dropbox.com/oauth2/authorize");
    EXPECT_EQ(OAuthConfig::dropbox().redirect_uri, "http://localhost:8400/callback");
}

TEST(OAuthSettings, AuthorizationUrlsCarryTheirParametersInOrder) {
    auto dropbox = OAuthConfig::dropbox();
    dropbox.client_id = "key";
    // The whole string is compared, which fixes the order as well as the values. In the redirect
    // address ":" becomes %3A and "/" becomes %2F, so it stays one parameter.
    EXPECT_EQ(authorization_url(dropbox, "st", "ch"),
              "https://www.dropbox.com/oauth2/authorize?response_type=code&client_id=key&state=st&code_challenge=ch"
              "&code_challenge_method=S256&redirect_uri=http%3A%2F%2Flocalhost%3A8400%2Fcallback"
              "&token_access_type=offline");
    auto microsoft = OAuthConfig::microsoft();
    microsoft.client_id = "id";
    std::string url = authorization_url(microsoft, "st", "ch");
    // This provider is asked for a refresh token through the offline_access scope, where the other
    // takes token_access_type=offline. The spaces between scopes are written as "+".
    EXPECT_TRUE(url.ends_with("&redirect_uri=http%3A%2F%2Flocalhost%3A8400%2Fcallback"
                              "&scope=Files.ReadWrite+offline_access+User.Read"))
        << url;
}

TEST(CallbackRequests, RequestLinesAreClassified) {
    struct ProviderRefusal {
        CloudErrorKind kind;
        std::optional<std::string> state;
        // Left empty, the message is not compared; the decline case uses this and checks kind and
        // state alone.
        std::optional<std::string> message = std::nullopt;
    };
    struct Case {
        const char* line;
        std::variant<CallbackCode, ProviderRefusal, InvalidCallback> expected;
    };
    // A repeated parameter takes its last value, a piece without "=" is skipped, and a value runs
    // on past a second "=". An error outranks a code in the same query. The error name is matched
    // before decoding, so access%5Fdenied is not a decline. Bytes that are not UTF-8 make the
    // request invalid, escaped or raw. The last literal is split because "\x98" would otherwise
    // take the following "cce" as more hex digits.
    const Case cases[] = {
        {"GET /callback?code=abc&state=xyz HTTP/1.1\r\n", CallbackCode{"abc", "xyz"}},
        {"GET /callbackx?code=a&state=b HTTP/1.1\r\n", CallbackCode{"a", "b"}},
        {"GET /callback?code=1&code=2&state=s&junk HTTP/1.1\r\n", CallbackCode{"2", "s"}},
        {"GET /callback?code=c&state=a=b HTTP/1.1\r\n", CallbackCode{"c", "a=b"}},
        {"GET /callback?code=%C3%A9t%C3%A9&state=s HTTP/1.1\r\n", CallbackCode{"été", "s"}},
        {"GET /favicon.ico HTTP/1.1\r\n", InvalidCallback{}},
        {"POST /callback?code=a&state=b HTTP/1.1\r\n", InvalidCallback{}},
        {"GET /callback HTTP/1.1\r\n", InvalidCallback{}},
        {"GET /callback?code=abc HTTP/1.1\r\n", InvalidCallback{}},
        {"GET /callback?code=%FF&state=s HTTP/1.1\r\n", InvalidCallback{}},
        {"GET /callback?error=access_denied&code=a&state=b HTTP/1.1\r\n",
         ProviderRefusal{CloudErrorKind::AuthorizationDeclined, "b"}},
        {"GET /callback?error=server_error&error_description=Try+again%21&state=s HTTP/1.1\r\n",
         ProviderRefusal{CloudErrorKind::TokenExchangeFailed, "s", "Try again!"}},
        {"GET /callback?error=invalid_scope HTTP/1.1\r\n",
         ProviderRefusal{CloudErrorKind::TokenExchangeFailed, std::nullopt, "invalid_scope"}},
        {"GET /callback?error=access%5Fdenied HTTP/1.1\r\n",
         ProviderRefusal{CloudErrorKind::TokenExchangeFailed, std::nullopt, "access%5Fdenied"}},
        // The provider's words reach the interface without control characters.
        {"GET /callback?error=x&error_description=a%1B%5B2Jb%0D%0Ac%7F%C2%9Bd%C3%A9&state=s HTTP/1.1\r\n",
         ProviderRefusal{CloudErrorKind::TokenExchangeFailed, "s", "a[2Jbcdé"}},
        {"GET /callback?error=a\x1b[31mb HTTP/1.1\r\n",
         ProviderRefusal{CloudErrorKind::TokenExchangeFailed, std::nullopt, "a[31mb"}},
        {"GET /callback?error=x&state=%FF HTTP/1.1\r\n", InvalidCallback{}},
        {"GET /callback?error=\x98"
         "ccess_denied HTTP/1.1\r\n",
         InvalidCallback{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto outcome = classify_request_line(c.line);
        if (auto* code = std::get_if<CallbackCode>(&c.expected)) {
            // The assertion has to come before std::get, which throws when the variant holds
            // another type.
            ASSERT_TRUE(std::holds_alternative<CallbackCode>(outcome));
            EXPECT_EQ(std::get<CallbackCode>(outcome), *code);
        } else if (std::holds_alternative<InvalidCallback>(c.expected)) {
            EXPECT_TRUE(std::holds_alternative<InvalidCallback>(outcome));
        } else {
            ASSERT_TRUE(std::holds_alternative<ProviderError>(outcome));
            const auto& refusal = std::get<ProviderError>(outcome);
            const auto& expected = std::get<ProviderRefusal>(c.expected);
            EXPECT_EQ(refusal.error.kind, expected.kind);
            EXPECT_EQ(refusal.state, expected.state);
            if (expected.message) {
                EXPECT_EQ(refusal.error.text, expected.message);
            }
        }
    }
}

// Only a request that names the listener itself is heard: a page that
// reached the port under a name of its own names that one.
TEST(CallbackRequests, OnlyRequestsAddressedToTheListenerCount) {
    struct Case {
        const char* head;
        bool addressed;
    };
    // Header names and the host match in any case, blanks around the value are ignored, and the
    // last line may lack its line end. The port must be present and equal. Two Host lines are
    // refused even if one fits, since it would be unclear which one counts.
    const Case cases[] = {
        {"GET /callback?code=a&state=b HTTP/1.1\r\nHost: localhost:8400\r\n\r\n", true},
        {"GET /callback?code=a&state=b HTTP/1.1\r\nhost:127.0.0.1:8400  \r\nAccept: */*\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nUser-Agent: x\r\nHOST: LocalHost:8400", true},
        {"GET /callback?code=a&state=b HTTP/1.1\r\n\r\n", false},
        {"GET /callback?code=a&state=b HTTP/1.1\r\nHost: evil.example:8400\r\n\r\n", false},
        {"GET /callback?code=a&state=b HTTP/1.1\r\nHost: localhost\r\n\r\n", false},
        {"GET /callback?code=a&state=b HTTP/1.1\r\nHost: localhost:8401\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: localhost:8400\r\nHost: evil.example\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nX-Host: localhost:8400\r\n\r\n", false},
        {"GET / HTTP/1.1 Host: localhost:8400\r\n\r\n", false},
    };
    for (const Case& c : cases) EXPECT_EQ(addressed_to_listener(c.head, 8400), c.addressed) << c.head;
}

TEST(CallbackRequests, QueryValuesDecodeAsUtf8Bytes) {
    struct Case {
        const char* in;
        std::optional<std::string> out;
    };
    // A broken escape is kept as it stands, and its second character is not tried again, or "%%41"
    // would become "%A". UTF-8 is checked on the decoded bytes: %C3 is half a character and %E9 is
    // a Latin-1 letter, so both give no value, which differs from an empty one.
    const Case cases[] = {
        {"a+b", "a b"},        {"%4", "%4"},          {"%zz", "%zz"},     {"%%41", "%%41"},
        {"%2B", "+"},          {"%41", "A"},          {"%C3%A9", "é"},    {"%e2%82%ac", "€"},
        {"%C3", std::nullopt}, {"%E9", std::nullopt}, {"plain", "plain"},
    };
    for (const Case& c : cases) EXPECT_EQ(urlencoding_decode(c.in), c.out) << c.in;
}

TEST(CallbackRequests, AnswersCarryTheirLengthAndEscapeTheMessage) {
    std::string ok = success_response();
    ASSERT_TRUE(ok.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "));
    auto head_end = ok.find("\r\n\r\n");
    // 16 is the length of "Content-Length: ", so the number starts here and std::stoul stops at
    // the carriage return. The body begins four bytes after head_end, past the blank line.
    auto length_at = ok.find("Content-Length: ") + 16;
    EXPECT_EQ(std::stoul(ok.substr(length_at)), ok.size() - head_end - 4);
    EXPECT_NE(ok.find("Authentication Successful"), std::string::npos);
    // A client that reads to the end of the stream relies on the connection being closed.
    EXPECT_NE(ok.find("Connection: close\r\n"), std::string::npos);

    std::string bad = error_response("<script>x</script>");
    EXPECT_TRUE(bad.starts_with("HTTP/1.1 400 Bad Request\r\n"));
    // The search includes the x so that it can match the message alone, not markup of the page
    // itself.
    EXPECT_EQ(bad.find("<script>x"), std::string::npos);
    EXPECT_NE(bad.find("&lt;script&gt;x"), std::string::npos);
}

TEST(OAuthSlot, AbandoningWithNothingPendingSaysSo) {
    // With an empty slot the call reports false, and it must not leave anything pending behind.
    EXPECT_FALSE(abandon_oauth_flow());
    EXPECT_FALSE(oauth_flow_pending());
}

} // namespace
} // namespace quillmoor::cloud::oauth
