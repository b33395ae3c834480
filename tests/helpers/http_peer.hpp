#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gio/gio.h>

namespace quillmoor::testing {

// A self-signed certificate, made with the openssl tool, and the pin of its key.
struct SelfSignedCert {
    std::filesystem::path cert;
    std::filesystem::path key;
    std::string pin;
};
// `host` names the one host it is for; by default 127.0.0.1 and localhost.
SelfSignedCert make_self_signed_cert(const std::filesystem::path& dir, const std::string& name,
                                     const std::string& host = "");

// The loopback server of tests/peers/http_peer.py, over TLS when given a
// certificate; stopped when dropped. Port 0 lets the system choose.
class HttpPeer {
public:
    explicit HttpPeer(const std::optional<SelfSignedCert>& tls = std::nullopt, unsigned port = 0);
    // Presents the keys in turn, one connection each, and closes every
    // connection after its answer.
    explicit HttpPeer(const std::vector<SelfSignedCert>& keys);
    ~HttpPeer();
    HttpPeer(const HttpPeer&) = delete;
    HttpPeer& operator=(const HttpPeer&) = delete;

    unsigned port() const { return m_port; }
    // "http://127.0.0.1:PORT" (or https) followed by `path`.
    std::string url(std::string_view path) const;
    void stop();

private:
    HttpPeer(const std::vector<SelfSignedCert>& keys, unsigned port);
    GSubprocess* m_process = nullptr;
    unsigned m_port = 0;
    bool m_tls = false;
};

// The peer's test pattern: byte i is i % 251.
std::string pattern_bytes(std::size_t n);

} // namespace quillmoor::testing
