#include "mcp/server/token.hpp"

#include <array>
#include <cstdint>

#include <sodium.h>

#include "support/verify.hpp"

namespace quillmoor::mcp::server {

namespace {

constexpr std::size_t TOKEN_BYTES = 32;

void ensure_sodium() {
    // sodium_init only fails when the system cannot provide randomness at all,
    // and then no token can be made safely.
    static const int ready = sodium_init();
    VERIFY(ready >= 0);
}

} // namespace

std::string generate_token() {
    ensure_sodium();
    std::array<std::uint8_t, TOKEN_BYTES> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    text.reserve(TOKEN_BYTES * 2);
    for (auto b : bytes) {
        text.push_back(HEX[b >> 4]);
        text.push_back(HEX[b & 0x0f]);
    }
    sodium_memzero(bytes.data(), bytes.size());
    return text;
}

bool token_matches(std::string_view presented, std::string_view token) {
    ensure_sodium();
    if (presented.size() != token.size()) return false;
    if (token.empty()) return true;
    return sodium_memcmp(presented.data(), token.data(), token.size()) == 0;
}

} // namespace quillmoor::mcp::server
