/*
 * Sends real requests through build_client to test peers and checks the answers and failures that
 * come out. One plain peer and one with a self-signed certificate are created once and shared by
 * all tests of the suite, while each test gets its own runtime. failure_of waits for a request to
 * finish and passes a failure through map_transport_error, so the tests judge the share error and
 * not the raw transport one.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "helpers/http_peer.hpp"
#include "helpers/temp_dir.hpp"
#include "network/transport/build_client.hpp"
#include "network/transport/map_transport_error.hpp"
#include "support/runtime.hpp"

namespace quillmoor::network::transport {

namespace {

using testing::HttpPeer;
using types::NetworkErrorKind;

class ShareClient : public ::testing::Test {
protected:
    // GoogleTest runs this once before the first test of the suite. The folder comes first because
    // the certificate for the TLS peer is made in it.
    static void SetUpTestSuite() {
        s_dir = std::make_unique<testing::TempDir>();
        s_plain = std::make_unique<HttpPeer>();
        s_tls = std::make_unique<HttpPeer>(testing::make_self_signed_cert(s_dir->path(), "share"));
    }
    // Takes things down in reverse, so the folder with the certificate outlives the peer that was
    // given it.
    static void TearDownTestSuite() {
        s_tls.reset();
        s_plain.reset();
        s_dir.reset();
    }

    // The share error of a request, or none when it got an answer.
    std::optional<types::NetworkError> failure_of(const http::Client& client, const std::string& url) {
        http::Request request;
        request.url = url;
        auto answer = support::block_on(m_runtime, client.send(std::move(request)));
        if (answer) return std::nullopt;
        return map_transport_error(std::move(answer).error());
    }

    support::Runtime m_runtime{2, 1};
    static inline std::unique_ptr<testing::TempDir> s_dir;
    static inline std::unique_ptr<HttpPeer> s_plain;
    static inline std::unique_ptr<HttpPeer> s_tls;
};

TEST_F(ShareClient, SendsTheProductUserAgent) {
    http::Request request;
    request.url = s_plain->url("/echo");
    // The temporary client lives until the end of this full expression, so it is still there while
    // block_on waits for the answer.
    auto answer = support::block_on(m_runtime, build_client(false).send(std::move(request)));
    ASSERT_TRUE(answer) << answer.error().display();
    auto echo = nlohmann::json::parse(answer->body);
    // Stays empty when the echo lists no such header, which makes the comparison below fail.
    std::string agent;
    for (const auto& pair : echo["headers"])
        if (pair[0] == "User-Agent") agent = pair[1];
    EXPECT_EQ(agent, "Quillmoor/" QUILLMOOR_VERSION);
}

TEST_F(ShareClient, ASelfSignedShareWorksOnlyWhenTrusted) {
    auto refused = failure_of(build_client(false), s_tls->url("/bytes?n=10"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, NetworkErrorKind::UntrustedCertificate) << refused->display();
    // The refusal must also tell the user which setting helps, so this wording is part of what is
    // tested.
    EXPECT_NE(refused->display().find("Trust self-signed certificate"), std::string::npos);

    // An empty result means that the request got an answer.
    EXPECT_FALSE(failure_of(build_client(true), s_tls->url("/bytes?n=10")));

    // Trusted means any certificate, also one that names another host.
    HttpPeer elsewhere(testing::make_self_signed_cert(s_dir->path(), "elsewhere", "nas.example"));
    EXPECT_FALSE(failure_of(build_client(true), elsewhere.url("/bytes?n=10")));
    auto refused_elsewhere = failure_of(build_client(false), elsewhere.url("/bytes?n=10"));
    ASSERT_TRUE(refused_elsewhere);
    EXPECT_EQ(refused_elsewhere->kind, NetworkErrorKind::UntrustedCertificate) << refused_elsewhere->display();
}

TEST_F(ShareClient, ConnectionFailuresMapToTheirKinds) {
    unsigned closed_port = 0;
    {
        // The peer is destroyed at the end of this block and only its port number is kept, for a
        // request that must find nobody listening.
        HttpPeer gone;
        closed_port = gone.port();
    }
    // One client makes both requests, so the second also shows that a refused connection leaves it
    // usable.
    auto client = build_client(false);
    auto refused = failure_of(client, "http://127.0.0.1:" + std::to_string(closed_port) + "/");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, NetworkErrorKind::Unreachable) << refused->display();

    auto dropped = failure_of(client, s_plain->url("/drop?n=1000"));
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->kind, NetworkErrorKind::Transient) << dropped->display();
}

} // namespace

} // namespace quillmoor::network::transport
