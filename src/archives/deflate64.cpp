/*
 * Decodes a raw Deflate64 stream block by block, pulling compressed chunks from a source and
 * pushing inflated bytes to a sink. BitInput turns the chunks into bits, the Huffman functions
 * turn bits into symbols, and OutputWindow holds the history that back-references copy from while
 * it passes the bytes on. Input and window carry over from one block to the next, so a reference
 * may reach into an earlier block. The first error ends the decoding, and bytes the sink already
 * received are not taken back.
 */
#include "archives/deflate64.hpp"

#include <array>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace quillmoor::archives {

namespace {

constexpr std::size_t D64_WINDOW_BYTES = 1u << 16;
// The window size is a power of two, so the mask acts as a modulo: output position 65,537 falls in
// slot 1.
constexpr std::uint64_t D64_WINDOW_MASK = D64_WINDOW_BYTES - 1;
constexpr int D64_MAX_CODE_BITS = 15;
// The fixed code assigns lengths to 288 symbols, though the last two stand for no match length; a
// dynamic block may describe 286 at most.
constexpr std::size_t D64_FIXED_LITERALS = 288;
constexpr std::size_t D64_MAX_LITERALS = 286;
constexpr std::size_t D64_DISTANCE_CODES = 32;
constexpr std::size_t D64_CODE_LENGTH_CODES = 19;
constexpr int D64_END_OF_BLOCK = 256;

// Indexed by symbol minus 257. Symbol 266 is index 9: base 13 and one extra bit, so 13 or 14. The
// last entry, base 3 with 16 extra bits, covers 3 to 65,538.
constexpr std::array<std::uint16_t, 29> LENGTH_BASE = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
// Code 285 is where Deflate64 departs from Deflate: 16 extra bits instead of a fixed 258.
constexpr std::array<std::uint8_t, 29> LENGTH_EXTRA = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// The last two codes extend the reach past Deflate's 32,768: 49,153 plus 14 extra bits gives at
// most 65,536, exactly the window's size.
constexpr std::array<std::uint16_t, D64_DISTANCE_CODES> DISTANCE_BASE = {
    1,   2,   3,   4,   5,    7,    9,    13,   17,   25,   33,   49,    65,    97,    129,   193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, D64_DISTANCE_CODES> DISTANCE_EXTRA = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// A dynamic block sends its code-length lengths in this order and may stop early; with the minimum
// of four, just 16, 17, 18 and 0 get a length.
constexpr std::array<std::uint8_t, D64_CODE_LENGTH_CODES> CODE_LENGTH_ORDER = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                               11, 4,  12, 3, 13, 2, 14, 1, 15};

ArchiveError deflate64_damage(std::string_view why) {
    return ArchiveError::corrupted(fmt::format("Deflate64 data is damaged: {}", why));
}

// Bits read least significant first, across the chunks the source hands out.
class BitInput {
public:
    // Keeps a reference, so the source must outlive this object. Its chunks are not copied either:
    // each must stay readable until the source is called again.
    explicit BitInput(const CompressedSource& source) : m_source(source) {}

    // Fills the buffer to at least `n` bits (n <= 32) while the input lasts.
    ArchiveResult<void> fill(int n) {
        // Running out of input is no error here, because the final symbols may need fewer bits
        // than were asked for; callers check the count. With `n` at most 32 the buffer holds no
        // more than 39 bits, well within its 64.
        while (m_count < n) {
            if (m_next == m_chunk.size()) {
                if (m_ended) return {};
                m_chunk = TRY(m_source());
                m_next = 0;
                if (m_chunk.empty()) {
                    // Remembered so that the source is not called again after its empty chunk.
                    m_ended = true;
                    return {};
                }
            }
            m_bits |= static_cast<std::uint64_t>(m_chunk[m_next++]) << m_count;
            m_count += 8;
        }
        return {};
    }

    // Asking for 0 bits gives 0 and consumes nothing, which serves the codes without extra bits.
    // With 10110 buffered, bits(3) takes the low 110, which is 6, and leaves 10.
    ArchiveResult<std::uint32_t> bits(int n) {
        TRY(fill(n));
        if (m_count < n) return std::unexpected(deflate64_damage("the data ends early"));
        auto value = static_cast<std::uint32_t>(m_bits & ((std::uint64_t{1} << n) - 1));
        drop(n);
        return value;
    }

    std::uint64_t peek() const { return m_bits; }
    int available() const { return m_count; }
    // `n` must not exceed available(), or the count would go negative.
    void drop(int n) {
        m_bits >>= n;
        m_count -= n;
    }
    // Stored blocks start on a byte boundary.
    void align_to_byte() { drop(m_count % 8); }

private:
    const CompressedSource& m_source;
    std::span<const std::byte> m_chunk;
    std::size_t m_next = 0;
    bool m_ended = false;
    std::uint64_t m_bits = 0;
    int m_count = 0;
};

// The last 64 KiB written, handed to the sink each time it wraps and at the end.
class OutputWindow {
public:
    OutputWindow(const InflatedSink& sink, std::uint64_t limit) : m_sink(sink), m_limit(limit) {}

    ArchiveResult<void> put(std::byte value) {
        // Checked before the byte is stored: exactly `m_limit` bytes may come out, and the next
        // one is refused.
        if (m_total >= m_limit) return std::unexpected(deflate64_damage("it inflates past the member's size"));
        m_window[m_total & D64_WINDOW_MASK] = value;
        // The full window must reach the sink now, because the next byte overwrites slot 0.
        if ((++m_total & D64_WINDOW_MASK) == 0) TRY(flush());
        return {};
    }

    ArchiveResult<void> copy_back(std::uint32_t distance, std::uint32_t length) {
        if (distance > m_total) return std::unexpected(deflate64_damage("a distance reaches before the start"));
        // Copies one byte at a time because source and target may overlap: distance 1 with length
        // 5 repeats the last byte five times. `m_total` grows with each put, which moves the read
        // position along.
        for (std::uint32_t i = 0; i < length; ++i) TRY(put(m_window[(m_total - distance) & D64_WINDOW_MASK]));
        return {};
    }

    // The bytes not yet handed on never wrap, since the window is flushed each time it fills.
    ArchiveResult<void> flush() {
        std::size_t pending = m_total - m_flushed;
        // Output that ends exactly on a window boundary leaves nothing pending, and the sink then
        // gets no empty span.
        if (pending > 0)
            TRY(m_sink(std::span<const std::byte>(m_window.data() + (m_flushed & D64_WINDOW_MASK), pending)));
        m_flushed = m_total;
        return {};
    }

    std::uint64_t total() const { return m_total; }

private:
    const InflatedSink& m_sink;
    std::uint64_t m_limit;
    std::vector<std::byte> m_window = std::vector<std::byte>(D64_WINDOW_BYTES);
    std::uint64_t m_total = 0;
    std::uint64_t m_flushed = 0;
};

// A canonical Huffman code (RFC 1951, 3.2.2) as the number of codes of each
// length and the symbols in code order.
struct HuffmanCode {
    std::array<std::uint16_t, D64_MAX_CODE_BITS + 1> count{};
    std::vector<std::uint16_t> symbol;
};

// Refuses over-subscribed lengths, and incomplete ones unless a single code
// stands alone (a block with one distance, or none, is sent that way).
ArchiveResult<HuffmanCode> build_huffman_code(std::span<const std::uint8_t> lengths) {
    HuffmanCode code;
    // Lengths index this array, so they must not exceed 15; the callers' lengths come from 3-bit
    // fields, symbols below 16 or the fixed table.
    for (auto length : lengths) ++code.count[length];
    std::size_t used = lengths.size() - code.count[0];
    // `left` counts the codes still free at each length. Lengths 2, 1, 2 give 2 - 1 = 1 at one bit
    // and 2 - 2 = 0 at two, a complete code; below zero, more codes are claimed than exist.
    int left = 1;
    for (int bits = 1; bits <= D64_MAX_CODE_BITS; ++bits) {
        left = (left << 1) - code.count[bits];
        if (left < 0) return std::unexpected(deflate64_damage("over-subscribed code lengths"));
    }
    if (left > 0 && used > 1) return std::unexpected(deflate64_damage("incomplete code lengths"));
    std::array<std::uint16_t, D64_MAX_CODE_BITS + 1> next{};
    // `next` is the first slot of each length in `symbol`. For lengths 2, 1, 2 the one-bit code
    // takes slot 0 and the two-bit codes start at slot 1, so the symbols end up as 1, 0, 2.
    for (int bits = 1; bits < D64_MAX_CODE_BITS; ++bits) next[bits + 1] = next[bits] + code.count[bits];
    code.symbol.resize(used);
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol)
        if (lengths[symbol] != 0) code.symbol[next[lengths[symbol]]++] = static_cast<std::uint16_t>(symbol);
    code.count[0] = 0;
    return code;
}

// Walks the code one bit at a time: codes of each length are consecutive
// numbers, so a prefix below the first code of the next length is a symbol.
ArchiveResult<int> decode_symbol(BitInput& in, const HuffmanCode& code) {
    // Asks for the longest possible code, but near the end of the data fewer bits may come, so the
    // loop checks each length against what is there.
    TRY(in.fill(D64_MAX_CODE_BITS));
    std::uint64_t bits = in.peek();
    int value = 0, first = 0, index = 0;
    for (int length = 1; length <= D64_MAX_CODE_BITS; ++length) {
        if (length > in.available()) return std::unexpected(deflate64_damage("the data ends early"));
        // Huffman codes arrive with their top bit first, unlike plain numbers, so `value` is
        // shifted left as bits are added. Take lengths 2, 1, 2 and the bits 1, 0: at length 1,
        // value 1 is not below count 1, so `index` becomes 1 and `first` and `value` both 2. At
        // length 2, 2 - 2 = 0 is below count 2, and slot 1 gives symbol 0.
        value |= static_cast<int>((bits >> (length - 1)) & 1);
        int count = code.count[length];
        if (value - first < count) {
            in.drop(length);
            return code.symbol[index + value - first];
        }
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    // Reachable through a code of one symbol or none, whose unused bit patterns
    // build_huffman_code() lets through.
    return std::unexpected(deflate64_damage("a code no table holds"));
}

struct BlockCodes {
    HuffmanCode literals;
    HuffmanCode distances;
};

const BlockCodes& fixed_codes() {
    static const BlockCodes codes = [] {
        std::array<std::uint8_t, D64_FIXED_LITERALS> literal_lengths{};
        for (std::size_t i = 0; i < literal_lengths.size(); ++i)
            literal_lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        std::array<std::uint8_t, D64_DISTANCE_CODES> distance_lengths{};
        distance_lengths.fill(5);
        // Both length sets are complete, so neither can be refused.
        return BlockCodes{*build_huffman_code(literal_lengths), *build_huffman_code(distance_lengths)};
    }();
    return codes;
}

// Reads the literal and distance lengths as one run, since a repeat may start in the first set and
// end in the second.
ArchiveResult<std::vector<std::uint8_t>> read_code_lengths(BitInput& in, std::size_t wanted) {
    std::array<std::uint8_t, D64_CODE_LENGTH_CODES> order_lengths{};
    // Between 4 and 19 lengths are sent, which stays within the order table; the rest remain 0,
    // meaning unused.
    std::size_t sent = TRY(in.bits(4)) + 4;
    for (std::size_t i = 0; i < sent; ++i)
        order_lengths[CODE_LENGTH_ORDER[i]] = static_cast<std::uint8_t>(TRY(in.bits(3)));
    auto length_code = TRY(build_huffman_code(order_lengths));

    std::vector<std::uint8_t> lengths;
    lengths.reserve(wanted);
    while (lengths.size() < wanted) {
        int symbol = TRY(decode_symbol(in, length_code));
        if (symbol < 16) {
            lengths.push_back(static_cast<std::uint8_t>(symbol));
            continue;
        }
        if (symbol == 16 && lengths.empty())
            return std::unexpected(deflate64_damage("a repeat with nothing before it"));
        // Symbol 16 repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros and 18
        // writes 11 to 138. Symbol 18 followed by the value 5 writes 16 zeros.
        std::uint8_t value = symbol == 16 ? lengths.back() : 0;
        std::size_t repeat = symbol == 16   ? 3 + TRY(in.bits(2))
                             : symbol == 17 ? 3 + TRY(in.bits(3))
                                            : 11 + TRY(in.bits(7));
        // Checked before the insert, so the vector ends with exactly `wanted` entries and the
        // caller can split it by its counts.
        if (lengths.size() + repeat > wanted)
            return std::unexpected(deflate64_damage("code lengths run past their count"));
        lengths.insert(lengths.end(), repeat, value);
    }
    return lengths;
}

ArchiveResult<BlockCodes> read_dynamic_codes(BitInput& in) {
    std::size_t literal_count = TRY(in.bits(5)) + 257;
    std::size_t distance_count = TRY(in.bits(5)) + 1;
    // Five bits could ask for up to 288 codes. The distance count needs no such check, as its
    // maximum of 32 is the full distance table.
    if (literal_count > D64_MAX_LITERALS) return std::unexpected(deflate64_damage("too many length codes"));
    auto lengths = TRY(read_code_lengths(in, literal_count + distance_count));
    // At least 257 literal lengths were read, so this index exists. Without this symbol a coded
    // block could not end normally.
    if (lengths[D64_END_OF_BLOCK] == 0) return std::unexpected(deflate64_damage("no end-of-block code"));
    std::span<const std::uint8_t> all(lengths);
    return BlockCodes{TRY(build_huffman_code(all.first(literal_count))),
                      TRY(build_huffman_code(all.subspan(literal_count)))};
}

ArchiveResult<void> inflate_stored_block(BitInput& in, OutputWindow& out) {
    // Bytes enter the buffer whole, so the count modulo 8 is the rest of the current byte: with 13
    // bits buffered, 5 are dropped and the byte read ahead is kept.
    in.align_to_byte();
    std::uint32_t length = TRY(in.bits(16));
    std::uint32_t complement = TRY(in.bits(16));
    // The second number must be the first with all bits flipped: length 5 goes with 0xFFFA.
    if ((length ^ 0xFFFF) != complement)
        return std::unexpected(deflate64_damage("a stored block's length check fails"));
    for (std::uint32_t i = 0; i < length; ++i) TRY(out.put(static_cast<std::byte>(TRY(in.bits(8)))));
    return {};
}

ArchiveResult<void> inflate_coded_block(BitInput& in, OutputWindow& out, const BlockCodes& codes) {
    for (;;) {
        int symbol = TRY(decode_symbol(in, codes.literals));
        if (symbol < D64_END_OF_BLOCK) {
            TRY(out.put(static_cast<std::byte>(symbol)));
            continue;
        }
        if (symbol == D64_END_OF_BLOCK) return {};
        std::size_t length_code = symbol - 257;
        // Stops symbols 286 and 287, which the fixed code can produce, from reading past the
        // length tables.
        if (length_code >= LENGTH_BASE.size()) return std::unexpected(deflate64_damage("an invalid length code"));
        // The order of reads is set by the format: length code, its extra bits, distance code, its
        // extra bits. Distance code 4 with extra bit 1 means 5 + 1 = 6.
        std::uint32_t length = LENGTH_BASE[length_code] + TRY(in.bits(LENGTH_EXTRA[length_code]));
        auto distance_code = static_cast<std::size_t>(TRY(decode_symbol(in, codes.distances)));
        std::uint32_t distance = DISTANCE_BASE[distance_code] + TRY(in.bits(DISTANCE_EXTRA[distance_code]));
        TRY(out.copy_back(distance, length));
    }
}

} // namespace

ArchiveResult<std::uint64_t> inflate_deflate64(const CompressedSource& source, const InflatedSink& sink,
                                               std::uint64_t max_output) {
    BitInput in(source);
    OutputWindow out(sink, max_output);
    for (bool last = false; !last;) {
        // The flag comes ahead of the block it marks, so the last block is still decoded before
        // the loop ends.
        last = TRY(in.bits(1)) != 0;
        switch (TRY(in.bits(2))) {
        case 0: TRY(inflate_stored_block(in, out)); break;
        case 1: TRY(inflate_coded_block(in, out, fixed_codes())); break;
        case 2: TRY(inflate_coded_block(in, out, TRY(read_dynamic_codes(in)))); break;
        default: return std::unexpected(deflate64_damage("a block of unknown type"));
        }
    }
    // Hands on what has gathered since the window last filled; output shorter than 64 KiB reaches
    // the sink only here.
    TRY(out.flush());
    return out.total();
}

} // namespace quillmoor::archives
