#include "previews/text/utf8_lossy.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using quillmoor::previews::text::decode_lossy;
using quillmoor::previews::text::utf8_floor;

const std::string FFFD = "\xEF\xBF\xBD";

// One U+FFFD per maximal ill-formed subpart, as the Unicode standard recommends.
TEST(Utf8Lossy, ReplacesEachMaximalSubpartOnce) {
    struct Case {
        std::string bytes, decoded;
    };
    for (const auto& [bytes, decoded] : std::vector<Case>{
             {"plain", "plain"},
             {"a\xFF" "b", "a" + FFFD + "b"},
             {"cut \xE2\x82", "cut " + FFFD},                        // three-byte character cut after two
             {"\xF0\x9F\x98", FFFD},                                  // four-byte character cut after three
             {"\xE0\x80\x80", FFFD + FFFD + FFFD},                    // overlong: every byte stands alone
             {"\xED\xA0\x80", FFFD + FFFD + FFFD},                    // surrogate
             {"\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD},         // past U+10FFFF
             {"\xC3\xA9\xC3", "\xC3\xA9" + FFFD},
             {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
             {"\xEF\xBB\xBFkept bom", "\xEF\xBB\xBFkept bom"},
             {"\x80\x80", FFFD + FFFD},
         })
        EXPECT_EQ(decode_lossy(bytes), decoded) << bytes;
}

TEST(Utf8Lossy, FloorStopsBeforeACharacterThatWouldStraddleTheLimit) {
    std::string text = "ab\xC3\xA9" "c\xE2\x82\xAC"; // a b é c €
    struct Case {
        std::size_t limit, length;
    };
    for (auto [limit, length] : std::vector<Case>{{0, 0}, {2, 2}, {3, 2}, {4, 4}, {5, 5}, {6, 5}, {7, 5}, {8, 8}, {99, 8}})
        EXPECT_EQ(utf8_floor(text, limit), length) << limit;
}

} // namespace
