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

} // namespace
