#pragma once

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "helpers/http_peer.hpp"
#include "helpers/temp_dir.hpp"
#include "http/client.hpp"
#include "support/runtime.hpp"

namespace quillmoor::testing {

// A runtime to send requests from and plain and TLS peers shared by a suite.
class HttpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<TempDir>();
        s_cert = make_self_signed_cert(s_dir->path(), "server");
        s_plain = std::make_unique<HttpPeer>();
        s_tls = std::make_unique<HttpPeer>(s_cert);
    }
    static void TearDownTestSuite() {
        s_tls.reset();
        s_plain.reset();
        s_dir.reset();
    }

    static http::Client make_client(http::ClientOptions options = {}) {
        auto client = http::Client::create(std::move(options));
        EXPECT_TRUE(client.has_value());
        return *client;
    }

    http::Result<http::Response> send(const http::Client& client, http::Request request) {
        return support::block_on(m_runtime, client.send(std::move(request)));
    }

    static http::Request get(std::string url) {
        http::Request request;
        request.url = std::move(url);
        return request;
    }

    support::Runtime m_runtime{2, 1};
    static inline std::unique_ptr<TempDir> s_dir;
    static inline std::optional<SelfSignedCert> s_cert;
    static inline std::unique_ptr<HttpPeer> s_plain;
    static inline std::unique_ptr<HttpPeer> s_tls;
};

} // namespace quillmoor::testing
