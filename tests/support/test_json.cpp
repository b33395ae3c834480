#include <gtest/gtest.h>

#include "support/json.hpp"
#include "support/json_watch.hpp"

namespace json = quillmoor::support::json;
using json::Json;

namespace {

// `open` repeated `depth` times around `inner`, closed by `close` as often.
std::string nested(std::size_t depth, std::string_view open, std::string_view close, std::string_view inner = "1") {
    std::string text;
    text.reserve(depth * (open.size() + close.size()) + inner.size());
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += inner;
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
}

struct Point {
    std::int64_t x;
    std::optional<std::string> label;

    static json::DecodeResult<Point> decode(const Json& v) {
        if (auto ok = json::expect_object(v, "Point"); !ok) return std::unexpected(ok.error());
        auto x = json::field<std::int64_t>(v, "x");
        if (!x) return std::unexpected(x.error());
        auto label = json::field<std::optional<std::string>>(v, "label");
        if (!label) return std::unexpected(label.error());
        return Point{*x, *label};
    }
};

} // namespace

// What answers bound their size by matches what the writer writes.
TEST(StrictJson, WrittenStringBytesMatchTheWriter) {
    const std::string texts[] = {"",        "plain",        std::string("a\0b", 3),    "tab\tline\nfeed\r\f\b",
                                 "\"q\\\"", "\x01\x1f\x7f", "caf\xc3\xa9 \xe2\x82\xac"};
    for (const auto& text : texts) {
        auto written = Json(text).dump().size() - 2;
        EXPECT_EQ(json::written_string_bytes(text), written) << Json(text).dump();
        EXPECT_EQ(json::written_prefix_length(text, written), text.size());
        if (!text.empty()) {
            EXPECT_LT(json::written_prefix_length(text, written - 1), text.size());
        }
    }
    EXPECT_EQ(json::written_prefix_length(std::string(10, '\0'), 13), 2u);
}

TEST(StrictJson, DuplicateMembersAreRefusedAtAnyDepth) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {R"({"a":1,"a":2})", "duplicate field `a`"},
        {R"({"outer":{"b":1,"b":1}})", "duplicate field `b`"},
        {R"([{"c":1},{"c":2}])", nullptr},
        {R"({"a":{"a":1}})", nullptr},
        {R"({"a":)", "invalid JSON"},
    };
    for (const auto& c : cases) {
        auto parsed = json::parse_strict(c.text);
        if (c.error) {
            ASSERT_FALSE(parsed) << c.text;
            EXPECT_EQ(parsed.error(), c.error) << c.text;
        } else {
            EXPECT_TRUE(parsed) << c.text;
        }
    }
}

TEST(StrictJson, ValueMessagesNameTheValueAndTheExpectation) {
    struct Case {
        Json value;
        std::string message;
    };
    std::vector<Case> int_cases = {
        {Json("abc"), "invalid type: string \"abc\", expected i64"},
        {Json(nullptr), "invalid type: null, expected i64"},
        {Json(1.5), "invalid type: floating point `1.5`, expected i64"},
        {Json(true), "invalid type: boolean `true`, expected i64"},
        {Json::array(), "invalid type: sequence, expected i64"},
        {Json::object(), "invalid type: map, expected i64"},
    };
    for (const auto& c : int_cases) EXPECT_EQ(json::decode<std::int64_t>(c.value).error(), c.message);

    EXPECT_EQ(json::decode<std::uint32_t>(Json(-1)).error(), "invalid value: integer `-1`, expected u32");
    EXPECT_EQ(json::decode<std::uint32_t>(Json(4294967296LL)).error(),
              "invalid value: integer `4294967296`, expected u32");
    EXPECT_EQ(*json::decode<std::uint32_t>(Json(4294967295LL)), 4294967295u);
    EXPECT_EQ(json::decode<std::string>(Json(5)).error(), "invalid type: integer `5`, expected a string");
    EXPECT_EQ(json::decode<bool>(Json("true")).error(), "invalid type: string \"true\", expected a boolean");
    EXPECT_EQ(json::decode<std::vector<int>>(Json(1)).error(), "invalid type: integer `1`, expected a sequence");
}

TEST(StrictJson, RecordsReportMissingFieldsAndReadOptionalsAsAbsent) {
    EXPECT_EQ(Point::decode(Json::parse(R"({"label":"a"})")).error(), "missing field `x`");
    auto no_label = Point::decode(Json::parse(R"({"x":3})"));
    ASSERT_TRUE(no_label);
    EXPECT_FALSE(no_label->label);
    auto null_label = Point::decode(Json::parse(R"({"x":3,"label":null})"));
    ASSERT_TRUE(null_label);
    EXPECT_FALSE(null_label->label);
    EXPECT_EQ(Point::decode(Json(3)).error(), "invalid type: integer `3`, expected struct Point");
    auto list = json::decode<std::vector<Point>>(Json::parse(R"([{"x":1},{"x":"2"}])"));
    EXPECT_EQ(list.error(), "invalid type: string \"2\", expected i64");
}

TEST(StrictJson, VariantsAndUnknownFields) {
    constexpr std::string_view two[] = {"asc", "desc"};
    constexpr std::string_view three[] = {"name", "size", "modified_at"};
    EXPECT_EQ(*json::variant_index(Json("desc"), two), 1u);
    EXPECT_EQ(json::variant_index(Json("up"), two).error(), "unknown variant `up`, expected `asc` or `desc`");
    EXPECT_EQ(json::variant_index(Json("x"), three).error(),
              "unknown variant `x`, expected one of `name`, `size`, `modified_at`");
    EXPECT_EQ(json::deny_unknown_fields(Json::parse(R"({"name":1,"extra":2})"), three).error(),
              "unknown field `extra`, expected one of `name`, `size`, `modified_at`");
}

TEST(StrictJson, NestingBeyondTheBoundIsRefused) {
    const auto bound = static_cast<std::size_t>(json::MAX_NESTING_DEPTH);
    struct Case {
        std::string text;
        bool refused;
    } cases[] = {
        {nested(bound, R"({"a":)", "}"), false},    {nested(bound, "[", "]"), false},
        {nested(bound + 1, R"({"a":)", "}"), true}, {nested(bound + 1, "[", "]"), true},
        {nested(100'000, R"({"a":)", "}"), true},   {nested(200'000, "[", "]"), true},
        {nested(100'000, R"([{"a":)", "}]"), true},
    };
    for (const auto& c : cases) {
        auto parsed = json::parse_strict(c.text);
        EXPECT_EQ(!parsed, c.refused) << c.text.size();
        if (c.refused && !parsed) {
            EXPECT_EQ(parsed.error(), "recursion limit exceeded");
        }
    }
}

TEST(StrictJson, TheWatchPlacesTheFirstFaultsAndLeavesTheRestWhole) {
    const auto bound = static_cast<std::size_t>(json::MAX_NESTING_DEPTH);
    // Too deep inside a list of objects: only the objects' keys make the place.
    auto deep = json::parse_watched(R"({"cmd":"x","args":{"list":[{"inner":)" + nested(bound, "[", "]") + "}]}}");
    ASSERT_TRUE(deep);
    ASSERT_TRUE(deep->too_deep);
    EXPECT_EQ(deep->too_deep->path, (std::vector<std::string>{"args", "list", "inner"}));
    EXPECT_EQ(deep->value["cmd"], "x");

    // What follows a left-out container is still read and watched in its place.
    auto after = json::parse_watched(R"({"a":{"k":)" + nested(bound, "[", "]") + R"(,"k":2,"m":{"n":1,"n":2}},"z":3})");
    ASSERT_TRUE(after);
    ASSERT_TRUE(after->too_deep);
    EXPECT_EQ(after->too_deep->path, (std::vector<std::string>{"a", "k"}));
    ASSERT_TRUE(after->duplicate);
    EXPECT_EQ(after->duplicate->message(), "duplicate field `k`");
    EXPECT_EQ(after->duplicate->path, (std::vector<std::string>{"a"}));
    EXPECT_EQ(after->value["z"], 3);
    EXPECT_EQ(after->value["a"]["m"]["n"], 2);

    auto plain = json::parse_watched(R"({"a":[{"b":1}],"c":{"d":[1,[2]]}})");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->too_deep);
    EXPECT_FALSE(plain->duplicate);
}

// Half of a surrogate pair is valid JSON by the grammar: a reader of
// requests takes it as U+FFFD, every other reader still refuses the text.
TEST(StrictJson, LoneSurrogatesAreReplacedOnlyWhereAsked) {
    const std::string FFFD = "\xEF\xBF\xBD";
    const std::string EMOJI = "\xF0\x9F\x98\x80";
    struct Case {
        std::string text;
        std::optional<std::string> replaced; // the string read, none when refused
    } cases[] = {
        {R"("a \ud83d")", "a " + FFFD},    {R"("\ude00 b")", FFFD + " b"}, {R"("\ud83d\ud83d\ude00")", FFFD + EMOJI},
        {R"("\ud83d\u0041")", FFFD + "A"}, {R"("\uDBFF")", FFFD},          {R"("\ude00\ud83d")", FFFD + FFFD},
        {R"("\ud83d\ude00")", EMOJI},      {R"("\\ud83d")", "\\ud83d"},    {R"("\\\ud83d")", "\\" + FFFD},
        {R"("\ud83")", std::nullopt},      {R"(\ud83d)", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto replaced = json::parse_watched(c.text, json::LoneSurrogates::Replace);
        ASSERT_EQ(replaced.has_value(), c.replaced.has_value());
        if (replaced) {
            EXPECT_EQ(replaced->value.get<std::string>(), *c.replaced);
        }
        bool paired = !c.replaced || c.replaced->find(FFFD) == std::string::npos;
        EXPECT_EQ(json::parse_watched(c.text).has_value(), c.replaced && paired);
        EXPECT_EQ(json::parse_strict(c.text).has_value(), c.replaced && paired);
    }
    auto message =
        json::parse_watched(R"({"id":7,"params":{"q":"x\ud83d"},"method":"m"})", json::LoneSurrogates::Replace);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->value["id"], 7);
    EXPECT_EQ(message->value["params"]["q"], "x" + FFFD);
}
