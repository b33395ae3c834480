#include <curl/curl.h>

#include "client_fixture.hpp"

namespace quillmoor::testing {

namespace {

using http::FailureClass;

class HttpTls : public HttpClientTest {
protected:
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
    auto wrong_pin = "sha256//" + std::string(43, 'A') + "=";
    auto answer = send(client, pinned(s_tls->url("/bytes?n=10"), wrong_pin));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().failure, FailureClass::Certificate) << answer.error().display();
}

TEST_F(HttpTls, AServerWhoseKeyChangedFailsItsPin) {
    TempDir dir;
    auto first = make_self_signed_cert(dir.path(), "first");
    auto second = make_self_signed_cert(dir.path(), "second");
    ASSERT_NE(first.pin, second.pin);
    auto client = accepting_any();
    auto peer = std::make_unique<HttpPeer>(first);
    unsigned port = peer->port();
    std::string url = peer->url("/bytes?n=10");
    auto trusted = send(client, get(url));
    ASSERT_TRUE(trusted) << trusted.error().display();
    ASSERT_EQ(trusted->observed_pin, first.pin);

    // The same address, now answered with another key.
    peer.reset();
    peer = std::make_unique<HttpPeer>(second, port);
    auto answer = send(client, pinned(url, *trusted->observed_pin));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().failure, FailureClass::Certificate) << answer.error().display();
    EXPECT_EQ(answer.error().curl_code, CURLE_SSL_PINNEDPUBKEYNOTMATCH);
    EXPECT_NE(answer.error().display().find("certificate"), std::string::npos) << answer.error().display();
}

} // namespace

} // namespace quillmoor::testing
