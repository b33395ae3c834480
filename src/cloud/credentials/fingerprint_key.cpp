// The key of the WebDAV capability fingerprints. A fingerprint covers values
// that include a share's secrets, so it is keyed with random bytes kept
// beside those secrets: a copied catalogue alone allows no offline guessing.

#include <array>
#include <cstddef>
#include <optional>

#include <fmt/format.h>

#include "cloud/credentials/credentials.hpp"
#include "cloud/credentials/key_lock.hpp"
#include "cloud/credentials/log.hpp"
#include "platform/sys_random.hpp"

namespace quillmoor::cloud::credentials {

namespace {

constexpr std::size_t KEY_BYTES = 16;

// Little-endian halves, so the stored hex reads as the key's bytes in order.
FingerprintKey from_bytes(const std::array<std::uint8_t, KEY_BYTES>& bytes) {
    FingerprintKey key;
    for (std::size_t i = 0; i < 8; ++i) {
        key.k0 |= std::uint64_t(bytes[i]) << (8 * i);
        key.k1 |= std::uint64_t(bytes[8 + i]) << (8 * i);
    }
    return key;
}

std::string to_hex(const std::array<std::uint8_t, KEY_BYTES>& bytes) {
    std::string text;
    for (auto byte : bytes) text += fmt::format("{:02x}", byte);
    return text;
}

std::optional<std::array<std::uint8_t, KEY_BYTES>> from_hex(std::string_view text) {
    if (text.size() != 2 * KEY_BYTES) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::array<std::uint8_t, KEY_BYTES> bytes{};
    for (std::size_t i = 0; i < KEY_BYTES; ++i) {
        int high = digit(text[2 * i]), low = digit(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return bytes;
}

} // namespace

Result<FingerprintKey> CredentialStore::fingerprint_key() {
    return with_retry<FingerprintKey>("read", m_pause, [&] { return fingerprint_key_once(); });
}

// Read and create happen under one lock, so two first uses in this process
// agree on one key.
Result<FingerprintKey> CredentialStore::fingerprint_key_once() {
    const std::string item(FINGERPRINT_KEY_ITEM);
    KeyLock lock(item);
    auto stored = m_values.read_credential(item);
    if (stored) {
        if (auto bytes = from_hex(*stored)) return from_bytes(*bytes);
        logger().warn("The stored fingerprint key is unreadable; making a new one");
    } else if (stored.error().kind != SecretErrorKind::NotFound) {
        return std::unexpected(CloudError::credential(stored.error().message));
    }

    std::array<std::uint8_t, KEY_BYTES> bytes{};
    if (auto filled = platform::sys::fill_random(std::as_writable_bytes(std::span(bytes))); !filled)
        return std::unexpected(CloudError::credential(filled.error().message));
    if (auto written = m_values.store_credential(item, to_hex(bytes)); !written)
        return std::unexpected(CloudError::credential(written.error().message));
    return from_bytes(bytes);
}

} // namespace quillmoor::cloud::credentials
