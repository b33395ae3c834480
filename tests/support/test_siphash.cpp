#include "support/siphash.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using quillmoor::support::SipHasher13;
using quillmoor::support::SipHasher24;

std::string bytes_upto(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(i));
    return out;
}

// The published SipHash-2-4 vectors (key 00..0f, message 00..n-1) pin the rounds
// and the length byte; the 1-3 values come from Python's own SipHash-1-3
// (PYTHONHASHSEED=0 gives both keys zero).
TEST(SipHash, MatchesReferenceDigests) {
    const std::uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
    struct Case {
        int length;
        std::uint64_t digest;
    };
    for (auto [length, digest] :
         std::vector<Case>{{0, 0x726fdb47dd0e0e31ull}, {1, 0x74f839c593dc67fdull}, {2, 0x0d6c8009d9a94f5aull}}) {
        SipHasher24 h(k0, k1);
        h.write(bytes_upto(length));
        EXPECT_EQ(h.finish(), digest) << length;
    }
    struct Text {
        std::string bytes;
        std::uint64_t digest;
    };
    for (const auto& [bytes, digest] :
         std::vector<Text>{{"abc", 13851880170939887858ull}, {bytes_upto(20), 7178233520606413056ull}}) {
        SipHasher13 h;
        h.write(bytes);
        EXPECT_EQ(h.finish(), digest);
    }
}

TEST(SipHash, IntegersAreLittleEndianAndWritesStream) {
    SipHasher13 pieces;
    pieces.write_u64(1);
    pieces.write("a/");
    pieces.write("b");
    pieces.write_u8(0xff);
    EXPECT_EQ(pieces.finish(), 4632228961418947662ull);
}

// Reference values from two independent SipHash-1-3 implementations with a
// zero key (Python's bytes hash under PYTHONHASHSEED=0 and Rust's DefaultHasher).
TEST(SipHasher13, MatchesReferenceDigestsWhateverTheWriteBoundaries) {
    SipHasher13 whole;
    whole.write("abc");
    EXPECT_EQ(whole.finish(), 0xc03bc3a0042630f2ull);

    SipHasher13 pieces;
    pieces.write("a");
    pieces.write("");
    pieces.write("bc");
    EXPECT_EQ(pieces.finish(), whole.finish());

    SipHasher13 long_input;
    long_input.write("0123456789abcdefXYZ");
    SipHasher13 split;
    split.write("0123456");
    split.write("789abcdefXY");
    split.write("Z");
    EXPECT_EQ(long_input.finish(), 0x283e7687cd67183bull);
    EXPECT_EQ(split.finish(), long_input.finish());

    SipHasher13 number;
    number.write_u64(0x0102030405060708ull);
    number.write("x");
    EXPECT_EQ(number.finish(), 0x60fb7819f8fe59e3ull);
}

} // namespace
