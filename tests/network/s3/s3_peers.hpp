#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "helpers/http_peer.hpp"
#include "http/client.hpp"
#include "network/connector/connector.hpp"
#include "network/s3/connector.hpp"
#include "support/runtime.hpp"

namespace quillmoor::testing {

// A peer process of ours on a loopback port, stopped when dropped.
class PeerProcess {
public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // tests/peers/s3_stub.py, which prints the port it chose; over TLS with `tls`.
    static std::unique_ptr<PeerProcess> s3_stub(const SelfSignedCert* tls = nullptr);
    // tests/peers/moto_peer.py, moto on a port it binds itself; over TLS with `tls`.
    static std::unique_ptr<PeerProcess> moto(const SelfSignedCert* tls = nullptr);

    unsigned port() const { return m_port; }
    std::string url(const std::string& path) const;

private:
    GSubprocess* m_process = nullptr;
    unsigned m_port = 0;
    bool m_tls = false;
};

// One request to a peer's unsigned control routes; the answer's body.
std::string control(support::Runtime& runtime, const std::string& method, const std::string& url, std::string body = "",
                    const std::string& content_type = "application/json");

// Settings of bucket `bucket` at a loopback peer, path-style over http.
network::connector::ConnectionContext s3_context(unsigned port, const std::string& bucket,
                                                 const std::string& secret = "secret",
                                                 const std::string& access_key = "AKIDEXAMPLE");

// Sends one signed request to the bucket (setup the connector does not offer: buckets, raw keys).
http::Response signed_request(support::Runtime& runtime, const network::connector::ConnectionContext& ctx,
                              const std::string& method, const std::string& key, std::string body = "");

template <class T> T run(support::Runtime& runtime, asio::awaitable<T> task) {
    return support::block_on(runtime, std::move(task));
}

} // namespace quillmoor::testing
