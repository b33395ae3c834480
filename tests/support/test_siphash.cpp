#include <gtest/gtest.h>

#include "support/siphash.hpp"

using quillmoor::support::SipHasher13;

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
