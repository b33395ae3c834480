#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/utf8.hpp"

using namespace quillmoor::support::utf8;

TEST(Utf8, ValidityAndLowerCase) {
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {"plain", true},
        {"Été", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xff", false},
        {"\xC0\xAF", false},
        {"\xED\xA0\x80", false},
        {"\xF4\x90\x80\x80", false},
        {"\xE2\x82", false},
        {"caf\xC3\xA9\xA9", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
    EXPECT_EQ(to_lower_utf8("JPG"), "jpg");
    EXPECT_EQ(to_lower_utf8("ÉTÉ"), "été");
    EXPECT_EQ(to_lower_utf8("ΣΑΣ"), "σασ");
}

// Stored extensions and the type filter's values meet in one comparison, so
// the characters whose full and simple lower forms differ must lower alike.
TEST(Utf8, LowerCaseMapsEachCodePointToOne) {
    EXPECT_EQ(to_lower_utf8("\u0130"), "i");                  // İ: no combining dot added
    EXPECT_EQ(to_lower_utf8("\u03A3\u03A3"), "\u03C3\u03C3"); // no final-sigma form
    EXPECT_EQ(to_lower_utf8("A\xff\xC3"), "a\xff\xC3");       // not UTF-8: ASCII only, nothing lost
}

TEST(Utf8, InvalidBytesBecomeReplacementCharacters) {
    struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"caf\xe9.txt", "caf\xEF\xBF\xBD.txt"},
        {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80x", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(to_valid_utf8(c.bytes), c.text) << c.bytes;
}

TEST(Utf8, TrimsUnicodeWhiteSpaceAndCountsScalars) {
    EXPECT_EQ(trim_white_space("\u3000 a b\u00A0\t"), "a b");
    EXPECT_EQ(trim_white_space("\u200B"), "\u200B"); // zero width space is no White_Space
    EXPECT_EQ(scalar_count("\u00E9t\u00E9\U0001F600"), 4u);
}

TEST(Utf8, NameCheckTrimsAndRefusesEmptyOrLongNames) {
    struct Case {
        std::string name;
        std::size_t max;
        std::expected<std::string_view, NameProblem> want;
    } cases[] = {
        {"  Work  ", 10, "Work"},
        {" \u2003 ", 10, std::unexpected(NameProblem::Empty)},
        {"\xff", 10, std::unexpected(NameProblem::Empty)},
        {"\u00E9\u00E9\u00E9", 3, "\u00E9\u00E9\u00E9"},
        {"abcd", 3, std::unexpected(NameProblem::TooLong)},
    };
    for (const auto& c : cases) EXPECT_EQ(check_name(c.name, c.max), c.want) << c.name;
}

// A remote name is refused for a control character and for a bidirectional
// formatting one; the latter alone is no control character, so a tag or a
// source name may still hold it.
TEST(Utf8, ControlCharactersAreFoundWhereverTheyStand) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        bool control, remote_refused;
    } cases[] = {
        {"plain name", false, false},
        {"a\0b"s, true, true},
        {"tab\there", true, true},
        {"new\nline", true, true},
        {"del\x7f", true, true},
        {"c1 \u0085 next line", true, true},
        {"c1 end \u009F", true, true},
        {"nbsp\u00A0é", false, false},
        {"\u200B zero width", false, false},
        {"emoji \U0001F600", false, false},
        {"\x1b[31m", true, true},
        {"invoice\u202Etxt.exe", false, true},
        {"\u202Aembedding", false, true},
        {"end \u202C", false, true},
        {"\u202Bx\u202D", false, true},
        {"isolate \u2066x", false, true},
        {"\u2069", false, true},
        {"mark \u200E", false, true},
        {"\u200Fmark", false, true},
        {"\u2029 and \u206A", false, false}, // the neighbours of the ranges
        {"\u2010\u2065\u202F\u200D", false, false},
        {"\xE2\x80", false, false}, // cut short
    };
    for (const auto& c : cases) {
        EXPECT_EQ(has_control_character(c.text), c.control) << c.text;
        EXPECT_EQ(is_refused_remote_name(c.text), c.remote_refused) << c.text;
    }
}

namespace {

const std::string FFFD = "\xEF\xBF\xBD";

// One U+FFFD per maximal ill-formed subpart, as the Unicode standard recommends.
TEST(Utf8, LossyDecodingReplacesEachMaximalSubpartOnce) {
    struct Case {
        std::string bytes, decoded;
    };
    for (const auto& [bytes, decoded] : std::vector<Case>{
             {"plain", "plain"},
             {"a\xFF"
              "b",
              "a" + FFFD + "b"},
             {"cut \xE2\x82", "cut " + FFFD},                 // three-byte character cut after two
             {"\xF0\x9F\x98", FFFD},                          // four-byte character cut after three
             {"\xE0\x80\x80", FFFD + FFFD + FFFD},            // overlong: every byte stands alone
             {"\xED\xA0\x80", FFFD + FFFD + FFFD},            // surrogate
             {"\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD}, // past U+10FFFF
             {"\xC3\xA9\xC3", "\xC3\xA9" + FFFD},
             {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
             {"\xEF\xBB\xBFkept bom", "\xEF\xBB\xBFkept bom"},
             {"\x80\x80", FFFD + FFFD},
         })
        EXPECT_EQ(lossy_utf8(bytes), decoded) << bytes;
}

TEST(Utf8, FloorStopsBeforeACharacterThatWouldStraddleTheLimit) {
    std::string text = "ab\xC3\xA9"
                       "c\xE2\x82\xAC"; // a b é c €
    struct Case {
        std::size_t limit, length;
    };
    for (auto [limit, length] :
         std::vector<Case>{{0, 0}, {2, 2}, {3, 2}, {4, 4}, {5, 5}, {6, 5}, {7, 5}, {8, 8}, {99, 8}})
        EXPECT_EQ(floor_char_boundary(text, limit), length) << limit;
}

} // namespace
