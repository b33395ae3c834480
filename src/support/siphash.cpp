#include "support/siphash.hpp"

#include <bit>

namespace quillmoor::support {

namespace {

struct State {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
};

constexpr int COMPRESSION_ROUNDS = 1;
constexpr int FINALIZATION_ROUNDS = 3;

} // namespace

// The initial state is the standard constants xored with a zero key.
SipHasher13::SipHasher13()
    : m_v0(0x736f6d6570736575ull), m_v1(0x646f72616e646f6dull), m_v2(0x6c7967656e657261ull),
      m_v3(0x7465646279746573ull) {}

void SipHasher13::absorb_block(std::uint64_t block) {
    State s{m_v0, m_v1, m_v2, m_v3 ^ block};
    for (int i = 0; i < COMPRESSION_ROUNDS; ++i) s.round();
    s.v0 ^= block;
    m_v0 = s.v0, m_v1 = s.v1, m_v2 = s.v2, m_v3 = s.v3;
}

void SipHasher13::write(std::span<const std::byte> bytes) {
    for (std::byte b : bytes) {
        m_tail |= static_cast<std::uint64_t>(b) << (8 * m_tail_bytes);
        if (++m_tail_bytes == 8) {
            absorb_block(m_tail);
            m_tail = 0;
            m_tail_bytes = 0;
        }
    }
    m_length += bytes.size();
}

void SipHasher13::write(std::string_view text) { write(std::as_bytes(std::span(text.data(), text.size()))); }

void SipHasher13::write_u64(std::uint64_t value) {
    std::byte bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::byte>(value >> (8 * i));
    write(bytes);
}

std::uint64_t SipHasher13::finish() const {
    std::uint64_t last = m_tail | (m_length & 0xff) << 56;
    State s{m_v0, m_v1, m_v2, m_v3 ^ last};
    for (int i = 0; i < COMPRESSION_ROUNDS; ++i) s.round();
    s.v0 ^= last;
    s.v2 ^= 0xff;
    for (int i = 0; i < FINALIZATION_ROUNDS; ++i) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

} // namespace quillmoor::support
