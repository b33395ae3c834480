/*
 * Computes a keyed 64-bit SipHash over bytes that arrive in pieces of any size. Bytes gather in a
 * tail word until eight are there, then the word is mixed into the four-word state; finish adds
 * what is left together with the length and returns the digest.
 */
#include "support/siphash.hpp"

#include <bit>

namespace quillmoor::support {

namespace {

void round(std::uint64_t (&v)[4]) {
    v[0] += v[1];
    v[1] = std::rotl(v[1], 13) ^ v[0];
    v[0] = std::rotl(v[0], 32);
    v[2] += v[3];
    v[3] = std::rotl(v[3], 16) ^ v[2];
    v[0] += v[3];
    v[3] = std::rotl(v[3], 21) ^ v[0];
    v[2] += v[1];
    v[1] = std::rotl(v[1], 17) ^ v[2];
    v[2] = std::rotl(v[2], 32);
}

} // namespace

template <int C, int D> SipHasher<C, D>::SipHasher(std::uint64_t k0, std::uint64_t k1)
    : m_v{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
          k1 ^ 0x7465646279746573ull} {}

template <int C, int D> void SipHasher<C, D>::compress(std::uint64_t block) {
    m_v[3] ^= block;
    for (int i = 0; i < C; ++i) round(m_v);
    m_v[0] ^= block;
}

template <int C, int D> void SipHasher<C, D>::write(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) {
        // The first byte lands in the lowest bits, so 01 02 03 gives a tail of 0x030201, however
        // the bytes were split between writes.
        m_tail |= static_cast<std::uint64_t>(byte) << (8 * m_tail_bytes);
        if (++m_tail_bytes == 8) {
            compress(m_tail);
            m_tail = 0;
            m_tail_bytes = 0;
        }
    }
    m_length += bytes.size();
}

template <int C, int D> void SipHasher<C, D>::write(std::span<const std::byte> bytes) {
    write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

template <int C, int D> void SipHasher<C, D>::write(std::string_view bytes) {
    write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

template <int C, int D> void SipHasher<C, D>::write_u8(std::uint8_t value) { write(std::span(&value, 1)); }

template <int C, int D> void SipHasher<C, D>::write_u32(std::uint32_t value) {
    std::uint8_t bytes[4];
    // Shifting instead of copying memory gives little-endian bytes whatever the machine's own
    // order.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    write(std::span(bytes));
}

template <int C, int D> void SipHasher<C, D>::write_u64(std::uint64_t value) {
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    write(std::span(bytes));
}

template <int C, int D> void SipHasher<C, D>::write_u128(std::uint64_t low, std::uint64_t high) {
    write_u64(low);
    write_u64(high);
}

template <int C, int D> std::uint64_t SipHasher<C, D>::finish() const {
    // Works on a copy of the state, so the hasher can take more writes after a digest is read.
    std::uint64_t v[4] = {m_v[0], m_v[1], m_v[2], m_v[3]};
    // The tail holds at most seven bytes here, which leaves the top byte free for the length
    // modulo 256: after the bytes 01 02 03 this is 0x0300000000030201.
    std::uint64_t last = m_tail | ((m_length & 0xff) << 56);
    v[3] ^= last;
    for (int i = 0; i < C; ++i) round(v);
    v[0] ^= last;
    v[2] ^= 0xff;
    for (int i = 0; i < D; ++i) round(v);
    return v[0] ^ v[1] ^ v[2] ^ v[3];
}

// The member templates are defined in this source file, so another pair of round counts needs its
// own line here to link.
template class SipHasher<1, 3>;
template class SipHasher<2, 4>;

} // namespace quillmoor::support
