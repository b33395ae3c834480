// Every suite here binds 127.0.0.1:8400, the one redirect port both
// providers know; ctest runs suites named Loopback* one at a time.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cloud/accounts/authenticated.hpp"
#include "cloud/credentials/credentials.hpp"
#include "cloud/drive/providers.hpp"
#include "cloud/oauth/callback_listener.hpp"
#include "cloud/oauth/flow.hpp"
#include "cloud_fake.hpp"
#include "helpers/temp_dir.hpp"
#include "keychain_fixture.hpp"
#include "support/runtime.hpp"

namespace quillmoor::cloud::oauth {
namespace {

namespace json = support::json;
using namespace std::chrono_literals;
using testing::CloudFake;
using types::CloudErrorKind;

// One plain HTTP exchange with the listener: the bytes sent, the answer read to the end.
std::string exchange(const std::string& bytes) {
    // The connection has no deadline of its own. The call returns when the listener closes its
    // end, so a listener that answers and keeps the socket open would hang the test here.
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address_v4("127.0.0.1"), CALLBACK_PORT});
    asio::write(socket, asio::buffer(bytes));
    std::string answer;
    std::error_code ec;
    // End of file is the normal way for this read to finish, and asio reports it as an error.
    // Taking ec and ignoring it keeps asio from throwing after a complete answer, and whatever
    // arrived before the end is returned.
    asio::read(socket, asio::dynamic_buffer(answer), ec);
    return answer;
}

// A browser's request for a target on this listener.
std::string browser_get(std::string_view target, std::string_view host = "localhost:8400") {
    // The blank line ends the head, so the listener has a whole request to judge. Passing another
    // host leaves the rest of the request intact, which lets a test vary the Host line alone.
    return fmt::format("GET {} HTTP/1.1\r\nHost: {}\r\nAccept: */*\r\n\r\n", target, host);
}

// A connection that sends a request one byte at a time, a byte every 200 ms,
// until the listener closes it or the test ends.
class Dribbler {
public:
    // The connection is made before the thread starts, so a failed connect throws here, with no
    // thread left to join. The thread is assigned in the body, once the flags it reads have their
    // values.
    Dribbler() : m_socket(m_io) {
        m_socket.connect({asio::ip::make_address_v4("127.0.0.1"), CALLBACK_PORT});
        m_thread = std::thread([this] { run(); });
    }
    // The order matters: the flag is set first, then the thread is joined, and the socket goes
    // afterwards with the other members. The writer looks at the flag between bytes, so the join
    // can take about one 200 ms pause.
    ~Dribbler() {
        m_stop = true;
        m_thread.join();
    }
    bool closed_by_listener() const { return m_closed; }

private:
    // The text never holds the blank line that would end a head. It is 64 bytes of request and
    // header plus 10,000 of filler, and at 200 ms a byte that is over 2,000 seconds, so a test
    // sees the listener's limit long before the text runs out.
    void run() {
        std::string text =
            "GET /callback?code=slow&state=s HTTP/1.1\r\nHost: localhost:8400\r\n" + std::string(10'000, 'x');
        for (char c : text) {
            if (m_stop) return;
            std::error_code ec;
            asio::write(m_socket, asio::buffer(&c, 1), ec);
            // A closed peer shows as a failed write once its reset arrives.
            if (ec) {
                m_closed = true;
                return;
            }
            std::this_thread::sleep_for(200ms);
        }
    }
    // The socket refers to this context, so the context has to be declared first: members are
    // built in this order and destroyed in reverse.
    asio::io_context m_io;
    asio::ip::tcp::socket m_socket;
    // Both flags cross threads: the test sets m_stop and reads m_closed while run() does the
    // opposite, hence the atomics.
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_closed = false;
    std::thread m_thread;
};

TEST(LoopbackListener, AnswersUntilAUsableCallbackArrives) {
    auto listener = bind_callback_server_with_retry();
    ASSERT_TRUE(listener) << listener.error().display();
    OAuthFlow flow;
    // The wait blocks, so it needs a thread of its own. With a deferred launch it would not begin
    // until get(), and the exchanges below would stay without an answer.
    auto waiting = std::async(std::launch::async, [&] { return wait_for_callback(*listener, 20s, flow, "xyz"); });
    // One request for each way to be unusable: another path, another method, no query at all, and
    // a code without a state. The same wait has to answer all four and still be there for the good
    // one.
    for (std::string invalid : {browser_get("/favicon.ico"),
                                std::string("POST /callback?code=a&state=xyz HTTP/1.1\r\nHost: localhost:8400\r\n\r\n"),
                                browser_get("/callback"), browser_get("/callback?code=abc")}) {
        std::string answer = exchange(invalid);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n")) << invalid;
        EXPECT_NE(answer.find("Invalid callback request"), std::string::npos);
    }
    // The numeric host is accepted as well as localhost. The whole answer is compared, so head and
    // body must both be what success_response() builds.
    EXPECT_EQ(exchange(browser_get("/callback?code=abc&state=xyz", "127.0.0.1:8400")), success_response());
    auto got = waiting.get();
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(*got, (CallbackCode{"abc", "xyz"}));
}

// Any page can point an image at the port: a callback that does not carry
// this sign-in's state, or that names another host, is told off and the
// wait goes on for the browser's own.
TEST(LoopbackListener, ForgedCallbacksAreRefusedAndTheWaitGoesOn) {
    auto listener = bind_callback_server_with_retry();
    ASSERT_TRUE(listener);
    OAuthFlow flow;
    auto waiting = std::async(std::launch::async, [&] { return wait_for_callback(*listener, 20s, flow, "right"); });
    // "righ" is a prefix of "right", so it catches a comparison that stops at the shorter text.
    // Two requests carry the right state and fail on the host, one naming another and one naming
    // none. The last three show that a provider's error needs the right state too, or any page
    // could end the sign-in.
    for (std::string forged :
         {browser_get("/callback?code=x&state=wrong"), browser_get("/callback?code=x&state=righ"),
          browser_get("/callback?code=x&state=right", "rebound.example:8400"),
          std::string("GET /callback?code=x&state=right HTTP/1.1\r\n\r\n"),
          browser_get("/callback?error=access_denied&state=wrong"), browser_get("/callback?error=access_denied"),
          browser_get("/callback?error=server_error&error_description=gone")}) {
        std::string answer = exchange(forged);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n")) << forged;
        EXPECT_NE(answer.find("Invalid callback request"), std::string::npos) << forged;
    }
    // A wait that one of the forgeries had ended would be ready by now. This tells "refused and
    // still waiting" apart from "refused and finished".
    EXPECT_NE(waiting.wait_for(100ms), std::future_status::ready);
    EXPECT_EQ(exchange(browser_get("/callback?code=real&state=right")), success_response());
    auto got = waiting.get();
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(got->code, "real");
}

// A connection that keeps sending a byte now and then neither keeps the
// browser's callback out nor outlives its time for the head, and a cancel
// does not wait for it.
TEST(LoopbackListener, ASlowConnectionHoldsNothingUp) {
    auto listener = bind_callback_server_with_retry();
    ASSERT_TRUE(listener);
    OAuthFlow flow;
    auto waiting = std::async(std::launch::async, [&] { return wait_for_callback(*listener, 60s, flow, "s"); });
    {
        // The inner scope ends this connection, thread included, before the next wait starts on
        // the same listener.
        Dribbler slow;
        // In 300 ms the slow connection has sent a byte or two, so it is already open and
        // unfinished when the browser's request comes in behind it.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(exchange(browser_get("/callback?code=quick&state=s")), success_response());
        auto got = waiting.get();
        ASSERT_TRUE(got) << got.error().display();
        EXPECT_EQ(got->code, "quick");
    }

    // The earlier get() emptied the future, so assigning to it does not block. The flow was not
    // cancelled and can serve a second wait.
    waiting = std::async(std::launch::async, [&] { return wait_for_callback(*listener, 60s, flow, "s"); });
    Dribbler slow;
    // The loop allows about 10 s, 100 rounds of 100 ms, while the wait itself may last 60 s. A
    // close seen here therefore comes from the limit on one connection and not from the end of the
    // wait.
    for (int i = 0; i < 100 && !slow.closed_by_listener(); ++i) std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(slow.closed_by_listener()) << "a connection sending a byte every 200 ms was kept past its time";

    // A new connection is needed because the previous one has been closed. This one is 300 ms old
    // at the cancel, so it is still being read when the wait has to stop.
    Dribbler held;
    std::this_thread::sleep_for(300ms);
    auto cancelled_at = std::chrono::steady_clock::now();
    flow.cancel_token.cancel();
    // Checking readiness first turns a cancel that goes unnoticed into a failure at this line,
    // where a bare get() would give no hint of what it was blocked on.
    ASSERT_EQ(waiting.wait_for(2s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 1s);
    EXPECT_EQ(waiting.get().error().kind, CloudErrorKind::AuthorizationSuperseded);
}

// One listener serves five waits in a row, so no way of ending a wait may close it or leave it
// unusable for the next.
TEST(LoopbackListener, EndsOnCancellationDeadlineOrProviderError) {
    auto listener = bind_callback_server_with_retry();
    ASSERT_TRUE(listener);
    OAuthFlow superseded;
    auto waiting = std::async(std::launch::async, [&] { return wait_for_callback(*listener, 20s, superseded, "s"); });
    std::this_thread::sleep_for(50ms);
    auto cancelled_at = std::chrono::steady_clock::now();
    superseded.cancel_token.cancel();
    EXPECT_EQ(waiting.get().error().kind, CloudErrorKind::AuthorizationSuperseded);
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 1s);

    OAuthFlow abandoned;
    // The flag decides how a cancel is reported: with it set the wait ends as abandoned, without
    // it as superseded. The token is cancelled before the wait begins here, which shows that an
    // early cancel is not lost.
    abandoned.abandoned->store(true);
    abandoned.cancel_token.cancel();
    EXPECT_EQ(wait_for_callback(*listener, 20s, abandoned, "s").error().kind, CloudErrorKind::AuthorizationAbandoned);

    OAuthFlow quiet;
    EXPECT_EQ(wait_for_callback(*listener, 150ms, quiet, "s").error().kind, CloudErrorKind::AuthorizationIncomplete);

    // Running out of time does not cancel the flow, so the same one can be used for the next two
    // waits.
    auto declined = std::async(std::launch::async, [&] { return wait_for_callback(*listener, 20s, quiet, "s"); });
    std::string page = exchange(browser_get("/callback?error=access_denied&state=s"));
    EXPECT_EQ(declined.get().error().kind, CloudErrorKind::AuthorizationDeclined);
    EXPECT_NE(page.find("Authentication Error"), std::string::npos);

    auto failed = std::async(std::launch::async, [&] { return wait_for_callback(*listener, 20s, quiet, "s"); });
    // The description decodes to "Down", an escape character, "[2J now". The escape character is
    // dropped and the printable rest stays, in the error as well as in the page shown to the
    // browser.
    page = exchange(browser_get("/callback?error=server_error&error_description=Down%1B%5B2J+now&state=s"));
    EXPECT_EQ(failed.get().error().display(), "Failed to exchange authorization code: Down[2J now");
    EXPECT_NE(page.find("Down[2J now"), std::string::npos);
}

// The first listener stays in scope and holds the port throughout. The lower bound on the time
// shows that the second bind paused between attempts and did not give up at the first refusal.
TEST(LoopbackListener, ABusyPortFailsAfterFiveAttempts) {
    auto holder = bind_callback_server_with_retry();
    ASSERT_TRUE(holder);
    auto started = std::chrono::steady_clock::now();
    auto second = bind_callback_server_with_retry();
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().display(),
              "Failed to exchange authorization code: Failed to bind callback server: Address already in use");
    EXPECT_GE(took, 390ms);
}

// Sign-ins against the fake providers, a test browser following the redirects.
class LoopbackSignIn : public ::testing::Test {
protected:
    // One fake serves the whole suite, while gtest builds a new fixture, and with it a new
    // runtime, for each test. What the fake keeps would carry over between tests, so SetUp resets
    // it; the request counts below rely on that.
    static void SetUpTestSuite() { s_fake = std::make_unique<CloudFake>(); }
    static void TearDownTestSuite() { s_fake.reset(); }
    void SetUp() override { s_fake->control("/_fake/reset", json::Json::object()); }

    // The flow runs on the runtime and this returns at once, so a test can start a second sign-in
    // or abandon the first while it is pending. An exception in the flow comes out of get().
    std::future<Result<TokenInfo>> sign_in(OAuthConfig config) {
        return asio::co_spawn(m_runtime.executor(), start_oauth_flow(m_runtime, std::move(config)), asio::use_future);
    }
    template <class T> T run(asio::awaitable<T> task) { return support::block_on(m_runtime, std::move(task)); }

    support::Runtime m_runtime{3, 3};
    static inline std::unique_ptr<CloudFake> s_fake;
};

TEST_F(LoopbackSignIn, BothProvidersSignInStoreRefreshAndPage) {
    testing::PrefixedKeychain keychain("sign-in");
    credentials::CredentialStore store(keychain);
    // Two files at one per page force a second page, so the loop below has to carry a position
    // from one call to the next.
    s_fake->control("/_fake/drive", {{"page_size", 1},
                                     {"entries", json::Json::array({{{"path", "/a.txt"}, {"content", "a"}},
                                                                    {{"path", "/b.txt"}, {"content", "b"}}})}});
    for (auto provider : {models::source::CloudProvider::Dropbox, models::source::CloudProvider::OneDrive}) {
        SCOPED_TRACE(models::source::to_str(provider));
        bool dropbox = provider == models::source::CloudProvider::Dropbox;
        auto tokens = sign_in(drive::provider_for(provider).sign_in_config()).get();
        ASSERT_TRUE(tokens) << tokens.error().display();
        EXPECT_FALSE(oauth_flow_pending());
        // The providers have different token paths, so the count is one in both rounds although
        // the fake is not reset between them.
        auto exchanged = s_fake->requests_to(dropbox ? "/oauth2/token" : "/common/oauth2/v2.0/token");
        ASSERT_EQ(exchanged.size(), 1u);
        EXPECT_TRUE(exchanged[0]["body"].get<std::string>().find("&grant_type=authorization_code&code_verifier=") !=
                    std::string::npos);

        // The account's tokens go to the keyring, are refreshed when due, and page the drive.
        ASSERT_TRUE(store.store_tokens("acct", tokens->access_token, tokens->refresh_token, tokens->expires_at));
        // The lambda supplies the time: ten seconds before expiry, so a token that expires at
        // 14400 is looked at as if it were 14390. That makes it due for refresh without any
        // waiting.
        accounts::TokenSource due{&store, [&] { return tokens->expires_at - 10; }};
        auto fresh = run(accounts::get_refreshed_token(m_runtime, "acct", provider, due));
        ASSERT_TRUE(fresh) << fresh.error();
        EXPECT_NE(*fresh, tokens->access_token);
        // The refreshed token must also be written back to the store, or the next reader would get
        // the old one.
        EXPECT_EQ(store.get_tokens("acct")->access_token, *fresh);

        std::vector<std::string> paths;
        // An empty position asks for the first page. The drive is opened anew for every page, so
        // the position is all that links the calls: the first gives /a.txt, the second /b.txt and
        // sets last.
        std::optional<std::string> position;
        for (bool last = false; !last;) {
            auto drive = drive::provider_for(provider).open(*fresh);
            auto page = run(drive->change_page(position));
            ASSERT_TRUE(page) << page.error().display();
            for (const auto& change : page->changes) paths.push_back(change.path);
            position = page->position;
            last = page->last;
        }
        EXPECT_EQ(paths, (std::vector<std::string>{"/a.txt", "/b.txt"}));
    }
}

// A browser that first follows a sign-in whose state was changed on the
// way (as a page that forged its own callback would), then the real one.
TEST_F(LoopbackSignIn, AForgedCallbackNeitherEndsTheSignInNorReachesTheTokenEndpoint) {
    testing::TempDir work;
    auto browser = work / "forging_browser.sh";
    {
        std::ofstream script(browser);
        script << "#!/bin/sh\n"
               << "forged=$(printf '%s' \"$1\" | sed 's/state=[^&]*/state=forged/')\n"
               << "curl -4 -sS -L --max-time 30 -o /dev/null \"$forged\"\n"
               << "exec sh '" << QM_SOURCE_DIR << "/tests/peers/test_browser.sh' \"$1\"\n";
    }
    std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
    setenv("QUILLMOOR_TEST_BROWSER", browser.c_str(), 1);
    auto tokens = sign_in(OAuthConfig::dropbox()).get();
    // The usual browser is put back before the first assertion that can leave the test, so later
    // tests do not inherit the forging one.
    setenv("QUILLMOOR_TEST_BROWSER", (std::string(QM_SOURCE_DIR) + "/tests/peers/test_browser.sh").c_str(), 1);
    ASSERT_TRUE(tokens) << tokens.error().display();
    // Two visits to the authorization page prove that the forged round took place; a single token
    // request proves that its code was not exchanged.
    EXPECT_EQ(s_fake->requests_to("/oauth2/authorize").size(), 2u);
    EXPECT_EQ(s_fake->requests_to("/oauth2/token").size(), 1u);
}

TEST_F(LoopbackSignIn, ADeclineNeverReachesTheTokenEndpoint) {
    s_fake->control("/_fake/authorize", {{"query", {{"error", "access_denied"}}}});
    EXPECT_EQ(sign_in(OAuthConfig::microsoft()).get().error().kind, CloudErrorKind::AuthorizationDeclined);
    EXPECT_TRUE(s_fake->requests_to("/oauth2/token").empty());
    EXPECT_TRUE(s_fake->requests_to("/common/oauth2/v2.0/token").empty());

    // A token reply without a refresh token is no sign-in either.
    s_fake->script("POST", "/oauth2/token", 200,
                   {{"body", R"({"access_token":"a","token_type":"bearer","expires_in":14400})"}});
    EXPECT_EQ(sign_in(OAuthConfig::dropbox()).get().error().display(),
              "Failed to exchange authorization code: No refresh token received");
}

TEST_F(LoopbackSignIn, ANewerSignInSupersedesAndAbandoningEndsIt) {
    setenv("QUILLMOOR_TEST_BROWSER", "/bin/true", 1); // a browser that never comes back
    auto first = sign_in(OAuthConfig::dropbox());
    while (!oauth_flow_pending()) std::this_thread::sleep_for(10ms);
    // The slot can be taken before the flow has reached its wait for the browser. The extra pause
    // lets it get there, so the second sign-in interrupts a flow that is really waiting.
    std::this_thread::sleep_for(100ms);
    // The providers share one slot: a OneDrive sign-in ends a Dropbox one.
    auto second = sign_in(OAuthConfig::microsoft());
    ASSERT_EQ(first.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(first.get().error().kind, CloudErrorKind::AuthorizationSuperseded);
    std::this_thread::sleep_for(300ms); // past the pause, the second holds the slot and the port
    EXPECT_TRUE(oauth_flow_pending());
    // The first call finds the pending flow and ends it. The second finds nothing to abandon, even
    // if the flow is still on its way out.
    EXPECT_TRUE(abandon_oauth_flow());
    EXPECT_FALSE(abandon_oauth_flow());
    ASSERT_EQ(second.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(second.get().error().kind, CloudErrorKind::AuthorizationAbandoned);

    // Without a client id a sign-in still takes the slot, then fails and leaves it empty.
    auto third = sign_in(OAuthConfig::dropbox());
    while (!oauth_flow_pending()) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(100ms);
    auto config = OAuthConfig::microsoft();
    // The missing id is noticed after the slot has changed hands, so the third sign-in ends as
    // superseded although its successor fails.
    config.client_id.clear();
    EXPECT_EQ(sign_in(config).get().error().display(),
              "Failed to exchange authorization code: OAuth client ID not configured. Set the appropriate "
              "environment variable (QUILLMOOR_ONEDRIVE_CLIENT_ID or QUILLMOOR_DROPBOX_APP_KEY).");
    EXPECT_EQ(third.get().error().kind, CloudErrorKind::AuthorizationSuperseded);
    EXPECT_FALSE(oauth_flow_pending());
    setenv("QUILLMOOR_TEST_BROWSER", (std::string(QM_SOURCE_DIR) + "/tests/peers/test_browser.sh").c_str(), 1);
}

} // namespace
} // namespace quillmoor::cloud::oauth
