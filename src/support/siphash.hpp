#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quillmoor::support {

// SipHash-1-3 with both key words zero over a stream of bytes: the digest
// that names our temporary files and folders, so the same input always maps
// to the same name from one run to the next.
class SipHasher13 {
public:
    SipHasher13();

    // Feeds bytes; consecutive writes hash as one concatenated stream.
    void write(std::span<const std::byte> bytes);
    void write(std::string_view text);
    // Feeds the 8 little-endian bytes of `value`.
    void write_u64(std::uint64_t value);
    // The digest of everything fed so far; the hasher may be fed further.
    std::uint64_t finish() const;

private:
    void absorb_block(std::uint64_t block);

    std::uint64_t m_v0, m_v1, m_v2, m_v3;
    std::uint64_t m_tail = 0;     // bytes not yet forming a whole block
    std::size_t m_tail_bytes = 0; // how many of them
    std::uint64_t m_length = 0;   // bytes fed in all
};

} // namespace quillmoor::support
