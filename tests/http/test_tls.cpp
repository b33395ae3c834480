/*
 * Checks how the client treats server certificates: ordinary verification, a pin given with one
 * request, and a pin latched by the first answer of a session. Most tests accept any certificate,
 * so that self-signed peers can be reached and the key pin alone decides. Since pins and pooled
 * connections affect each other, the tests control which connection a request uses, through a
 * shared client, a peer that changes keys per connection, or a request for a fresh connection.
 */
#include <future>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <curl/curl.h>

#include "client_fixture.hpp"

namespace quillmoor::testing {

namespace {

using http::FailureClass;

class HttpTls : public HttpClientTest {
protected:
    // Turns off chain verification only; a pin set on the request is still enforced, which the
    // tests below rely on.
    static http::Client accepting_any() {
        http::ClientOptions options;
        options.tls = http::TlsVerification::AcceptAny;
        return make_client(options);
    }

    static http::Request pinned(std::string url, std::string pin) {
        auto request = get(std::move(url));
        request.expected_pin = std::move(pin);
        request.headers = {{"Authorization", "Basic dXNlcjpzZWNyZXQ="}};
        return request;
    }
};

TEST_F(HttpTls, ASelfSignedServerFailsVerification) {
    auto answer = send(make_client(), get(s_tls->url("/bytes?n=10")));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().failure, FailureClass::Certificate) << answer.error().display();
    EXPECT_NE(answer.error().display().find("certificate"), std::string::npos) << answer.error().display();
}

TEST_F(HttpTls, AcceptingAnyCertificateWorksAndReportsThePin) {
    auto answer = send(accepting_any(), get(s_tls->url("/bytes?n=10")));
    ASSERT_TRUE(answer) << answer.error().display();
    EXPECT_EQ(answer->body, pattern_bytes(10));
    // The key's pin is reported although the request named none, so a caller can learn it here and
    // demand it later.
    EXPECT_EQ(answer->observed_pin, s_cert->pin);

    auto matching = send(accepting_any(), pinned(s_tls->url("/bytes?n=10"), s_cert->pin));
    ASSERT_TRUE(matching) << matching.error().display();
    EXPECT_EQ(matching->observed_pin, s_cert->pin);
}

// The first request leaves a pooled connection behind; the second must be
// checked against its own pin even though no new handshake happens.
TEST_F(HttpTls, AnotherPinFailsAlsoOverAReusedConnection) {
    auto client = accepting_any();
    ASSERT_TRUE(send(client, get(s_tls->url("/bytes?n=10"))));
    // 43 characters and "=" make 44, the base64 length of a 32-byte SHA-256 digest, so the pin is
    // well formed and can fail only by not matching.
    auto wrong_pin = "sha256//" + std::string(43, 'A') + "=";
    auto answer = send(client, pinned(s_tls->url("/bytes?n=10"), wrong_pin));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().failure, FailureClass::Certificate) << answer.error().display();
}

TEST_F(HttpTls, AServerWhoseKeyChangedFailsItsPin) {
    TempDir dir;
    auto first = make_self_signed_cert(dir.path(), "first");
    auto second = make_self_signed_cert(dir.path(), "second");
    // With equal pins the second peer would pass as the first, and the test would prove nothing.
    ASSERT_NE(first.pin, second.pin);
    auto client = accepting_any();
    auto peer = std::make_unique<HttpPeer>(first);
    // The port is kept because the peer is destroyed before its successor starts; reusing it keeps
    // `url` valid for both.
    unsigned port = peer->port();
    std::string url = peer->url("/bytes?n=10");
    auto trusted = send(client, get(url));
    ASSERT_TRUE(trusted) << trusted.error().display();
    ASSERT_EQ(trusted->observed_pin, first.pin);

    // The same address, now answered with another key.
    peer.reset();
    peer = std::make_unique<HttpPeer>(second, port);
    // The pin can be dereferenced here: had it been absent, the comparison with first.pin above
    // would have ended the test.
    auto answer = send(client, pinned(url, *trusted->observed_pin));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().failure, FailureClass::Certificate) << answer.error().display();
    EXPECT_EQ(answer.error().curl_code, CURLE_SSL_PINNEDPUBKEYNOTMATCH);
    EXPECT_NE(answer.error().display().find("certificate"), std::string::npos) << answer.error().display();
}

// A server that presents another key on every connection: the first key
// met is held for every later request of the session, and the others are
// refused at their handshake, requests in flight at the same time included.
TEST_F(HttpTls, ASessionIsHeldToTheFirstKeyItMet) {
    TempDir dir;
    auto first = make_self_signed_cert(dir.path(), "first");
    auto second = make_self_signed_cert(dir.path(), "second");
    // Given two certificates, the peer presents them in turn, one per connection: first, second,
    // first, second.
    HttpPeer alternating(std::vector<SelfSignedCert>{first, second});
    auto client = accepting_any();
    auto session = std::make_shared<http::PinLatch>();
    auto in_session = [&](std::string path) {
        auto request = get(alternating.url(path));
        // All requests share one latch: the first answer fills it, and later requests are held to
        // what it contains.
        request.session_pin = session;
        return request;
    };

    auto met = send(client, in_session("/bytes?n=10"));
    ASSERT_TRUE(met) << met.error().display();
    EXPECT_EQ(met->observed_pin, first.pin);
    EXPECT_EQ(session->pin(), first.pin);

    // Connection 2 presents the second key, connection 3 the first again.
    auto other = send(client, in_session("/bytes?n=10"));
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().curl_code, CURLE_SSL_PINNEDPUBKEYNOTMATCH) << other.error().display();
    auto again = send(client, in_session("/bytes?n=10"));
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_EQ(again->observed_pin, first.pin);
    // The refused key must not have replaced the latched one.
    EXPECT_EQ(session->pin(), first.pin);

    // Without a session every request trusts what it meets.
    auto alone = send(client, get(alternating.url("/bytes?n=10")));
    ASSERT_TRUE(alone) << alone.error().display();
    // This is the fourth connection, so it meets the second key, and no latch is there to object.
    EXPECT_EQ(alone->observed_pin, second.pin);
}

TEST_F(HttpTls, RequestsInFlightBeforeTheFirstAnswerAreHeldToItToo) {
    TempDir dir;
    auto first = make_self_signed_cert(dir.path(), "first");
    auto second = make_self_signed_cert(dir.path(), "second");
    HttpPeer alternating(std::vector<SelfSignedCert>{first, second});
    auto client = accepting_any();
    auto session = std::make_shared<http::PinLatch>();
    std::vector<std::future<http::Result<http::Response>>> sent;
    for (int i = 0; i < 4; ++i) {
        // Four bytes 50 ms apart make each answer slow enough for the transfers to overlap, so
        // that requests are already under way when the latch is filled.
        auto request = get(alternating.url("/drip?n=4&gap=50"));
        request.session_pin = session;
        // Nothing is awaited inside this loop; collecting an answer here would send the requests
        // one after another.
        sent.push_back(asio::co_spawn(m_runtime.executor(), client.send(std::move(request)), asio::use_future));
    }
    std::vector<http::Result<http::Response>> answers;
    for (auto& answer : sent) answers.push_back(answer.get());
    ASSERT_TRUE(session->pin());
    int held = 0, refused = 0;
    for (const auto& answer : answers) {
        if (answer) {
            ++held;
            // Compared with the latch and not with first.pin, because either key may win the race.
            EXPECT_EQ(answer->observed_pin, session->pin());
        } else {
            ++refused;
            EXPECT_EQ(answer.error().failure, FailureClass::Certificate) << answer.error().display();
        }
    }
    // Four connections with alternating keys give two of each, so the split is two and two
    // whichever key was latched.
    EXPECT_EQ(held, 2);
    EXPECT_EQ(refused, 2);
}

// curl pools a connection for any later request with the same TLS
// settings; a request of its own must make its own handshake.
TEST_F(HttpTls, AFreshConnectionMakesItsOwnHandshake) {
    auto client = accepting_any();
    // Asks the peer for its connection count over a connection of its own, so each call raises the
    // count by one. ASSERT macros need a void function, so a failure is recorded with EXPECT and
    // -1 is returned.
    auto count = [&] {
        auto request = get(s_tls->url("/connections"));
        request.fresh_connection = true;
        auto answer = send(client, std::move(request));
        EXPECT_TRUE(answer) << answer.error().display();
        return answer ? std::stoi(answer->body) : -1;
    };
    ASSERT_TRUE(send(client, get(s_tls->url("/bytes?n=10")))); // leaves a pooled connection
    int before = count();
    ASSERT_TRUE(send(client, get(s_tls->url("/bytes?n=10"))));
    // If `before` is 7, the pooled request adds nothing and this call's own connection makes 8.
    EXPECT_EQ(count(), before + 1) << "a pooled request reuses its connection";

    before = count();
    auto own = get(s_tls->url("/bytes?n=10"));
    own.fresh_connection = true;
    auto answer = send(client, std::move(own));
    ASSERT_TRUE(answer) << answer.error().display();
    EXPECT_EQ(answer->observed_pin, s_cert->pin);
    ASSERT_TRUE(send(client, get(s_tls->url("/bytes?n=10"))));
    // From a new baseline of 9, the fresh request makes 10 and this call 11; a third new
    // connection would mean that the last plain request had found nothing to reuse.
    EXPECT_EQ(count(), before + 2) << "its own connection, then the pooled one again, never its own";
}

} // namespace

} // namespace quillmoor::testing
