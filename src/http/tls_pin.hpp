#pragma once

#include <mutex>
#include <optional>
#include <string>

// A server's pin: the SHA-256 digest of the DER form of its leaf
// certificate's public key (SubjectPublicKeyInfo), in base64 after
// "sha256//", the form curl checks during the handshake. Pinning the key
// rather than the whole certificate lets a server renew its certificate
// with the same key without being refused.
namespace quillmoor::http {

// The pin of the peer of an established OpenSSL connection (an `SSL*`), or
// nothing when it presented no certificate.
std::optional<std::string> peer_pin(void* openssl_connection);

// The pin of the first certificate in a PEM text (for tests and for
// callers that hold a certificate file).
std::optional<std::string> pem_certificate_pin(const std::string& pem);

// Trust on first use across the requests of one session: the key of the
// first answer is latched, and every later request that shares the latch
// must meet it, from its handshake on. Thread-safe.
class PinLatch {
public:
    // The latched pin; nothing before the first answer.
    std::optional<std::string> pin() const;
    // Latches `observed` unless a pin is held already; answers the pin held.
    std::string offer(const std::string& observed);

private:
    mutable std::mutex m_mutex;
    std::optional<std::string> m_pin;
};

} // namespace quillmoor::http
