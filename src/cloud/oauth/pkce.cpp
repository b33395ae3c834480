/*
 * Makes the random secrets of a sign-in and compares them. Verifier, state and challenge all pass
 * through base64url, so each is plain URL-safe text. A failure of the random source is returned as
 * an error, so no token is made from the zeroed buffer.
 */
#include "cloud/oauth/pkce.hpp"

#include <array>
#include <cstddef>

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include "platform/sys_random.hpp"
#include "support/error.hpp"

namespace quillmoor::cloud::oauth {

namespace {

template <std::size_t N> types::Result<std::string> random_token() {
    std::array<std::byte, N> bytes{};
    if (auto filled = platform::sys::fill_random(bytes); !filled)
        return std::unexpected(types::CloudError::token_exchange_failed("No random bytes: " + filled.error().message));
    return base64url({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

} // namespace

std::string base64url(std::span<const unsigned char> bytes) {
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    // Three bytes give four characters: 32 bytes make 10 groups, 40 characters, and the two bytes
    // left over add 3, hence 43.
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int shift : {18, 12, 6, 0}) out += ALPHABET[(v >> shift) & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        unsigned v = bytes[i] << 16;
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
    } else if (rest == 2) {
        // Missing low bits count as zero: bytes FB FF become FBFF00, cut into 62, 63 and 60, which
        // is "-_8".
        unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
        out += ALPHABET[(v >> 6) & 63];
    }
    return out;
}

std::string code_challenge_for(std::string_view verifier) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    // Hashes the verifier's characters, not the random bytes behind them, as the server recomputes
    // the challenge from the text it is sent.
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
    return base64url(digest);
}

types::Result<PkcePair> make_pkce_pair() {
    auto verifier = TRY(random_token<32>());
    std::string challenge = code_challenge_for(verifier);
    return PkcePair{std::move(verifier), std::move(challenge)};
}

types::Result<std::string> make_state() { return random_token<16>(); }

bool constant_time_equal(std::string_view a, std::string_view b) {
    // CRYPTO_memcmp reads a.size() bytes from both sides, so the lengths must agree first.
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace quillmoor::cloud::oauth
