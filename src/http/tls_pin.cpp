/*
 * Turns a certificate's public key into a pin string and holds the first pin offered to a latch.
 * Live connections and PEM text share one digest and encoding, so their pins compare as plain
 * strings.
 */
#include "http/tls_pin.hpp"

#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace quillmoor::http {

namespace {

struct X509Deleter {
    void operator()(X509* cert) const { X509_free(cert); }
};

std::optional<std::string> certificate_pin(X509* cert) {
    unsigned char* der = nullptr;
    // With der null, OpenSSL allocates the output buffer, hence the OPENSSL_free below.
    int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
    if (length <= 0) return std::nullopt;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(der, static_cast<std::size_t>(length), digest);
    OPENSSL_free(der);
    // 32 digest bytes give 4 * 11 = 44 characters, plus one for the NUL that EVP_EncodeBlock
    // writes.
    unsigned char encoded[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    int encoded_length = EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
    return "sha256//" + std::string(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(encoded_length));
}

} // namespace

std::optional<std::string> peer_pin(void* openssl_connection) {
    if (!openssl_connection) return std::nullopt;
    // The connection keeps ownership of this certificate, so it must not be freed here.
    X509* cert = SSL_get0_peer_certificate(static_cast<SSL*>(openssl_connection));
    if (!cert) return std::nullopt;
    return certificate_pin(cert);
}

std::optional<std::string> pem_certificate_pin(const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    if (!bio) return std::nullopt;
    std::unique_ptr<X509, X509Deleter> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) return std::nullopt;
    return certificate_pin(cert.get());
}

std::optional<std::string> PinLatch::pin() const {
    std::lock_guard lock(m_mutex);
    return m_pin;
}

std::string PinLatch::offer(const std::string& observed) {
    std::lock_guard lock(m_mutex);
    // Test and store share one lock, so when two first answers race, both callers get the winner's
    // pin.
    if (!m_pin) m_pin = observed;
    return *m_pin;
}

} // namespace quillmoor::http
