/*
 * Checks the Deflate64 inflater against streams assembled bit by bit, so each test controls
 * exactly which codes appear. DeflateBits builds a stream, and inflate_text feeds it through
 * inflate_deflate64 in small chunks and gathers the output. The tests cover the codes in which
 * Deflate64 differs from Deflate, damaged and truncated streams, and the output limit.
 */
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archives/deflate64.hpp"

using namespace quillmoor::archives;

namespace {

// Writes a Deflate stream bit by bit: fields least significant bit first,
// Huffman codes most significant bit first, as RFC 1951 orders them.
class DeflateBits {
public:
    DeflateBits& field(std::uint32_t value, int bits) {
        for (int i = 0; i < bits; ++i) push((value >> i) & 1);
        return *this;
    }
    DeflateBits& code(std::uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) push((value >> i) & 1);
        return *this;
    }
    // A symbol of the fixed literal/length code.
    DeflateBits& fixed_symbol(int symbol) {
        // The four ranges of the fixed code in RFC 1951. For example, 'a' is 97 and gets 0x30 + 97
        // = 0x91 in 8 bits, and 285 gets 0xC0 + 5 = 0xC5 in 8 bits. Symbols 286 and 287 can be
        // written too, which the damage test uses.
        if (symbol < 144) return code(0x30 + symbol, 8);
        if (symbol < 256) return code(0x190 + symbol - 144, 9);
        if (symbol < 280) return code(symbol - 256, 7);
        return code(0xC0 + symbol - 280, 8);
    }
    DeflateBits& fixed_distance(int distance_code, std::uint32_t extra, int extra_bits) {
        // The distance code is a Huffman code and goes out high bit first, while its extra bits
        // are a plain field and go out low bit first.
        return code(distance_code, 5).field(extra, extra_bits);
    }
    DeflateBits& stored_block(const std::string& data, bool last) {
        // Three header bits, zero bits up to the next byte, then the length and its complement in
        // 16 bits each. "abc" gets 3 and 0xFFFC. The length field limits a block to 65,535 bytes.
        field(last, 1).field(0, 2);
        while (m_bit != 0) push(0);
        field(data.size(), 16).field(~data.size() & 0xFFFF, 16);
        for (char c : data) field(static_cast<unsigned char>(c), 8);
        return *this;
    }
    std::string bytes() const { return m_bytes; }

private:
    void push(std::uint32_t bit) {
        // A new byte starts as zero, so the unused high bits of the last one are zero padding.
        if (m_bit == 0) m_bytes.push_back('\0');
        m_bytes.back() = static_cast<char>(m_bytes.back() | (bit << m_bit));
        m_bit = (m_bit + 1) % 8;
    }
    std::string m_bytes;
    int m_bit = 0;
};

// Feeds `stream` in chunks of `chunk` bytes, so codes straddle the chunks.
ArchiveResult<std::string> inflate_text(const std::string& stream, std::uint64_t max_output = 1 << 24,
                                        std::size_t chunk = 3) {
    std::size_t at = 0;
    std::string out;
    auto produced = inflate_deflate64(
        [&]() -> ArchiveResult<std::span<const std::byte>> {
            // Once the stream is used up, this is 0 and the empty span tells the inflater that the
            // input has ended.
            std::size_t n = std::min(chunk, stream.size() - at);
            auto span = std::span(reinterpret_cast<const std::byte*>(stream.data()) + at, n);
            at += n;
            return span;
        },
        [&](std::span<const std::byte> block) -> ArchiveResult<void> {
            out.append(reinterpret_cast<const char*>(block.data()), block.size());
            return {};
        },
        max_output);
    if (!produced) return std::unexpected(produced.error());
    // The returned count has to agree with the bytes that reached the sink.
    EXPECT_EQ(*produced, out.size());
    return out;
}

std::string random_bytes(std::size_t size, unsigned seed) {
    // A fixed seed gives the same bytes on each run, since the standard defines the output of
    // mt19937.
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (auto& c : bytes) c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// "a" then length code 285 with 16 extra bits of 997 at distance 1: 1001 a's
// in Deflate64, where plain Deflate would read a fixed 258 and no extra bits.
std::string long_run_stream() {
    // The extra bits count from a length of 3, so 997 copies 1,000 bytes after the one literal.
    return DeflateBits()
        .field(1, 1)
        .field(1, 2)
        .fixed_symbol('a')
        .fixed_symbol(285)
        .field(997, 16)
        .fixed_distance(0, 0, 0)
        .fixed_symbol(256)
        .bytes();
}

} // namespace

TEST(Deflate64, LengthCode285CarriesSixteenExtraBits) {
    auto out = inflate_text(long_run_stream());
    ASSERT_TRUE(out) << out.error().display();
    EXPECT_EQ(*out, std::string(1001, 'a'));
}

// Distance codes 30 and 31 reach 32769.. and 49153..65536 bytes back, across
// a window that has wrapped (more than 64 KiB written before the copies).
TEST(Deflate64, DistanceCodes30And31ReachBackAcrossTheWindow) {
    // Random bytes make a copy from a wrong distance show up in the comparison.
    std::string history = random_bytes(70'000, 7);
    DeflateBits bits;
    // The first block has the largest size a stored block can hold, and the second takes the
    // remaining 4,465 bytes.
    bits.stored_block(history.substr(0, 65'535), false).stored_block(history.substr(65'535), false);
    bits.field(1, 1).field(1, 2);
    // Code 266 covers lengths 13 and 14, so its one extra bit gives 14. Distance code 30 starts at
    // 32,769, and 100 more makes 32,869.
    bits.fixed_symbol(257 + 9).field(1, 1).fixed_distance(30, 100, 14);   // length 14 from 32869 back
    // Code 31 starts at 49,153, and its largest extra value, 16,383, reaches 65,536, the whole
    // window.
    bits.fixed_symbol(285).field(200, 16).fixed_distance(31, 16'383, 14); // length 203 from 65536 back
    bits.fixed_symbol(256);

    std::string expected = history;
    for (auto [length, distance] : {std::pair{14u, 32'869u}, {203u, 65'536u}})
        for (unsigned i = 0; i < length; ++i) expected.push_back(expected[expected.size() - distance]);
    auto out = inflate_text(bits.bytes(), 1 << 24, 4096);
    ASSERT_TRUE(out) << out.error().display();
    EXPECT_EQ(*out, expected);
}

TEST(Deflate64, DamagedStreamsAreRefusedWithTheirCause) {
    struct Case {
        const char* name;
        std::string stream;
        const char* cause;
    };
    // The lambda returns the builder by value, so the chain's temporary is copied out before it
    // dies.
    auto fixed = [] { return DeflateBits().field(1, 1).field(1, 2); };
    // Dynamic headers: 257 literal codes, one distance, then the code-length code.
    auto dynamic = [](int sent_lengths) {
        // The last field holds the number of code-length entries less 4, so `sent_lengths` must be
        // between 4 and 19.
        return DeflateBits().field(1, 1).field(2, 2).field(0, 5).field(0, 5).field(sent_lengths - 4, 4);
    };
    auto all_ones = dynamic(19);
    // Nineteen codes of one bit each, where a one-bit code has room for two.
    for (int i = 0; i < 19; ++i) all_ones.field(1, 3);
    auto two_of_three = dynamic(4); // lengths 16, 17, 18, 0: three codes of two bits leave one unused
    two_of_three.field(2, 3).field(2, 3).field(2, 3).field(0, 3);
    auto repeat_first = dynamic(4); // codes for 16 and 17 only, then 16 first
    // The two one-bit codes are 0 for symbol 16 and 1 for symbol 17, so this single 0 asks to
    // repeat a previous length before there is one.
    repeat_first.field(1, 3).field(1, 3).field(0, 3).field(0, 3).code(0, 1);
    const Case cases[] = {
        {"distance before the start",
         fixed().fixed_symbol('a').fixed_symbol(257).fixed_distance(1, 0, 0).fixed_symbol(256).bytes(),
         "a distance reaches before the start"},
        {"block type 3", DeflateBits().field(1, 1).field(3, 2).bytes(), "a block of unknown type"},
        {"stored length check", DeflateBits().field(1, 1).field(0, 2).field(0, 5).field(5, 16).field(5, 16).bytes(),
         "a stored block's length check fails"},
        {"length code 286", fixed().fixed_symbol('a').fixed_symbol(286).bytes(), "an invalid length code"},
        {"over-subscribed lengths", all_ones.bytes(), "over-subscribed code lengths"},
        {"incomplete lengths", two_of_three.bytes(), "incomplete code lengths"},
        {"repeat before any length", repeat_first.bytes(), "a repeat with nothing before it"},
        {"no final block", DeflateBits().stored_block("abc", false).bytes(), "the data ends early"},
    };
    // Most of these rows break one rule in an otherwise plausible stream. For example, the first
    // copies from 2 bytes back when only 1 byte has been written, and the stored block repeats its
    // length of 5 where the complement 0xFFFA belongs.
    for (const auto& c : cases) {
        auto out = inflate_text(c.stream);
        ASSERT_FALSE(out) << c.name;
        EXPECT_EQ(out.error().display(), std::string("Archive is corrupted: Deflate64 data is damaged: ") + c.cause)
            << c.name;
    }
}

TEST(Deflate64, EveryTruncationOfAValidStreamIsRefused) {
    // A stored block ends on a byte boundary, so the second stream can simply be appended. That
    // stream has 47 bits, and its sixth byte holds just the end-of-block code, so even a cut of
    // one byte loses something needed.
    std::string stream = DeflateBits().stored_block("stored part", false).bytes() + long_run_stream();
    // The whole stream has to inflate first; otherwise the refusals below would prove nothing
    // about the cuts.
    ASSERT_TRUE(inflate_text(stream));
    for (std::size_t size = 0; size < stream.size(); ++size) {
        auto out = inflate_text(stream.substr(0, size));
        ASSERT_FALSE(out) << "cut at " << size;
        EXPECT_EQ(out.error().kind, ArchiveErrorKind::Corrupted);
    }
}

TEST(Deflate64, OutputPastTheDeclaredSizeIsRefused) {
    // The limit is inclusive: the stream yields 1,001 bytes, which fit a limit of 1,001 and exceed
    // one of 1,000.
    EXPECT_TRUE(inflate_text(long_run_stream(), 1001));
    auto out = inflate_text(long_run_stream(), 1000);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().display(),
              "Archive is corrupted: Deflate64 data is damaged: it inflates past the member's size");
}
