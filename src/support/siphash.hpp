#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quillmoor::support {

// SipHash over a stream of bytes with C compression and D finalisation rounds.
// The digests of our temporary and cached file names are SipHash-1-3 with both
// keys zero over a byte sequence each name defines; integers go in little-endian.
template <int C, int D> class SipHasher {
public:
    explicit SipHasher(std::uint64_t k0 = 0, std::uint64_t k1 = 0);

    // Consecutive writes hash as one concatenated stream.
    void write(std::span<const std::uint8_t> bytes);
    void write(std::span<const std::byte> bytes);
    void write(std::string_view bytes);
    void write_u8(std::uint8_t value);
    void write_u32(std::uint32_t value);
    void write_u64(std::uint64_t value);
    // A 128-bit integer given as its low and high halves.
    void write_u128(std::uint64_t low, std::uint64_t high);

    std::uint64_t finish() const;

private:
    void compress(std::uint64_t block);

    std::uint64_t m_v[4];
    std::uint64_t m_tail = 0;
    unsigned m_tail_bytes = 0;
    std::uint64_t m_length = 0;
};

using SipHasher13 = SipHasher<1, 3>;
using SipHasher24 = SipHasher<2, 4>;

extern template class SipHasher<1, 3>;
extern template class SipHasher<2, 4>;

} // namespace quillmoor::support
