/*
 * Pins the JSON form of the stored token record in both directions. Writing must give a fixed text
 * with the members in order, and decoding must restore an equal value, ignore unknown members and
 * name the first problem it meets in a bad one.
 */
#include "cloud/tokens.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillmoor::cloud::types {
namespace {

namespace json = support::json;

TEST(TokenInfo, WritesCompactlyInMemberOrder) {
    json::OrderedJson j = TokenInfo{"acc", "ref", 1700000000};
    EXPECT_EQ(j.dump(), R"({"access_token":"acc","refresh_token":"ref","expires_at":1700000000})");
}

TEST(TokenInfo, ReadsBackWhatItWrote) {
    // Awkward values on purpose: a quote that has to be escaped, an empty string, which is not the
    // same as a missing member, and a negative expiry.
    const TokenInfo tokens{"a\"b", "", -5};
    json::OrderedJson j = tokens;
    auto parsed = json::parse_strict(j.dump());
    ASSERT_TRUE(parsed) << parsed.error();
    auto decoded = json::decode<TokenInfo>(*parsed);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, tokens);
}

TEST(TokenInfo, IgnoresExtraMembers) {
    auto decoded = json::decode<TokenInfo>(
        json::Json::parse(R"({"scope":"x","expires_at":7,"refresh_token":"r","access_token":"a"})"));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, (TokenInfo{"a", "r", 7}));
}

struct BadCase {
    const char* text;
    const char* error;
};

// Each text has one fault, so the expected message is unambiguous. A number in quotes is not
// converted, and null does not pass for a string.
TEST(TokenInfo, RefusesMissingOrMistypedMembers) {
    const std::vector<BadCase> cases = {
        {R"({"access_token":"a","refresh_token":"r"})", "missing field `expires_at`"},
        {R"({"refresh_token":"r","expires_at":1})", "missing field `access_token`"},
        {R"({"access_token":"a","expires_at":1})", "missing field `refresh_token`"},
        {R"({"access_token":"a","refresh_token":"r","expires_at":"1"})", "invalid type: string \"1\", expected i64"},
        {R"({"access_token":null,"refresh_token":"r","expires_at":1})", "invalid type: null, expected a string"},
    };
    for (const auto& c : cases) {
        auto decoded = json::decode<TokenInfo>(json::Json::parse(c.text));
        ASSERT_FALSE(decoded) << c.text;
        EXPECT_EQ(decoded.error(), c.error) << c.text;
    }
    // An array has no members to look up. It must come back as an error, whose wording is left
    // open.
    EXPECT_FALSE(json::decode<TokenInfo>(json::Json::parse("[1]")));
}

} // namespace
} // namespace quillmoor::cloud::types
