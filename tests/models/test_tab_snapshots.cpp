/*
 * Checks the JSON forms of tab snapshots and pane state in both directions. Text goes through
 * decode_text(), which parses and then decodes, and the result is written back with OrderedJson
 * and compared with the expected text. Tab snapshots leave absent optional keys out when written,
 * while pane state has three required keys. Failure tables pin the exact error messages for
 * missing, repeated and mistyped members.
 */
#include <gtest/gtest.h>

#include "models/tab.hpp"

using namespace quillmoor::models;
namespace json = quillmoor::support::json;
using json::Json;
using json::OrderedJson;

namespace {

// Holds all 15 keys in the order they are written. It is compared with dump() output byte for
// byte, so it has to stay compact. The filter, navigation path and column selections are strings
// that contain JSON text; decoding leaves them as strings, so their inner quotes stay escaped.
constexpr const char* FULL_TAB =
    R"({"id":"tab-1","position":0,"location_type":"source","location_id":3,"folder_path":"/home/ada",)"
    R"("view_mode":"column","sort_column":"name","sort_direction":"asc",)"
    R"("filter_criteria":"{\"searchText\":\"x\"}","navigation_path":"[\"/home\"]","is_active":true,)"
    R"("pane_id":"left","column_path":"/home/ada/a","column_selections":"[]","column_focus_index":2})";

// Just the eight required keys; the seven optional ones are absent. The negative location_id shows
// that the field is signed.
constexpr const char* MINIMAL_TAB =
    R"({"id":"tab-2","position":1,"location_type":"scope","location_id":-4,"view_mode":"grid",)"
    R"("sort_column":"size","sort_direction":"desc","is_active":false})";

// Decodes the way a command argument arrives: strict text parse, then the record.
template <class T> json::DecodeResult<T> decode_text(std::string_view text) {
    auto parsed = json::parse_strict(text);
    // A parse error is passed on in the same form as a decode error, so one table of cases can
    // cover both stages.
    if (!parsed) return std::unexpected(parsed.error());
    return json::decode<T>(*parsed);
}

} // namespace

TEST(TabSnapshotJson, RoundTripsEveryKeyInColumnOrder) {
    auto tab = decode_text<TabSnapshot>(FULL_TAB);
    ASSERT_TRUE(tab) << tab.error();
    // The number is checked by itself because the round trip compares text and would not show
    // which field went wrong.
    EXPECT_EQ(tab->column_focus_index, 2);
    EXPECT_EQ(OrderedJson(*tab).dump(), FULL_TAB);
}

TEST(TabSnapshotJson, AbsentOptionalKeysAreLeftOut) {
    auto tab = decode_text<TabSnapshot>(MINIMAL_TAB);
    ASSERT_TRUE(tab) << tab.error();
    EXPECT_FALSE(tab->pane_id);
    EXPECT_FALSE(tab->column_focus_index);
    EXPECT_EQ(OrderedJson(*tab).dump(), MINIMAL_TAB);
}

TEST(TabSnapshotJson, NullAndUnknownKeysReadAsAbsentAndIgnored) {
    // An explicit null reads like an absent key, and the unknown "zoom" is skipped. Neither
    // survives the round trip: the text written back has no folder_path, column_focus_index or
    // zoom.
    auto tab = decode_text<TabSnapshot>(
        R"({"id":"t","position":0,"location_type":"source","location_id":1,"folder_path":null,"view_mode":"flat",)"
        R"("sort_column":"name","sort_direction":"asc","is_active":true,"column_focus_index":null,"zoom":3})");
    ASSERT_TRUE(tab) << tab.error();
    EXPECT_FALSE(tab->folder_path);
    EXPECT_FALSE(tab->column_focus_index);
    EXPECT_EQ(OrderedJson(*tab).dump(),
              R"({"id":"t","position":0,"location_type":"source","location_id":1,"view_mode":"flat",)"
              R"("sort_column":"name","sort_direction":"asc","is_active":true})");
}

TEST(TabSnapshotJson, RefusesMissingRepeatedAndMistypedMembers) {
    auto without = [](const char* key) {
        auto j = Json::parse(MINIMAL_TAB);
        j.erase(key);
        return j.dump();
    };
    // Assigning through j[key] replaces a present member or adds an absent one, so a bad pane_id
    // can be put into the minimal tab, but a repeated key cannot be made this way.
    auto with = [](const char* key, Json value) {
        auto j = Json::parse(MINIMAL_TAB);
        j[key] = std::move(value);
        return j.dump();
    };
    // The repeated id is written as raw text; it also lacks required fields, yet the duplicate is
    // what gets reported. 2147483648 is one above the largest i32, 2147483647, so it is an invalid
    // value, while a string in the same field is an invalid type. The real number 1.5 is refused
    // for an i64, not rounded.
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {without("is_active"), "missing field `is_active`"},
        {without("id"), "missing field `id`"},
        {without("location_id"), "missing field `location_id`"},
        {without("sort_direction"), "missing field `sort_direction`"},
        {R"({"id":"a","id":"b","position":0})", "duplicate field `id`"},
        {with("position", "first"), "invalid type: string \"first\", expected i32"},
        {with("position", 2147483648LL), "invalid value: integer `2147483648`, expected i32"},
        {with("is_active", 1), "invalid type: integer `1`, expected a boolean"},
        {with("location_id", 1.5), "invalid type: floating point `1.5`, expected i64"},
        {with("column_focus_index", "2"), "invalid type: string \"2\", expected i32"},
        {with("pane_id", 7), "invalid type: integer `7`, expected a string"},
        {"[]", "invalid type: sequence, expected struct TabSnapshot"},
    };
    for (const auto& c : cases) {
        auto tab = decode_text<TabSnapshot>(c.text);
        ASSERT_FALSE(tab) << c.text;
        EXPECT_EQ(tab.error(), c.error) << c.text;
    }
}

TEST(PaneStateJson, WritesThreeKeysAndNullForANonFiniteDivider) {
    PaneStateSnapshot pane{.split_enabled = true, .active_pane = "right", .divider_position = 62.5};
    EXPECT_EQ(OrderedJson(pane).dump(), R"({"split_enabled":true,"active_pane":"right","divider_position":62.5})");
    // A default pane is unsplit, with "left" active and the divider at 50.0, and the divider keeps
    // its decimal point even when it is whole.
    EXPECT_EQ(OrderedJson(PaneStateSnapshot{}).dump(),
              R"({"split_enabled":false,"active_pane":"left","divider_position":50.0})");
    // JSON has no form for infinity or NaN, so both are written as null and the key itself stays.
    pane.divider_position = std::numeric_limits<double>::infinity();
    EXPECT_EQ(OrderedJson(pane).dump(), R"({"split_enabled":true,"active_pane":"right","divider_position":null})");
    pane.divider_position = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(OrderedJson(pane)["divider_position"], nullptr);
}

TEST(PaneStateJson, DecodesTheSameFormStrictly) {
    // An integer is accepted for the divider, so 20 reads as 20.0, and the unknown key "extra" is
    // ignored.
    auto pane = decode_text<PaneStateSnapshot>(
        R"({"split_enabled":true,"active_pane":"right","divider_position":20,"extra":1})");
    ASSERT_TRUE(pane) << pane.error();
    EXPECT_TRUE(pane->split_enabled);
    EXPECT_EQ(pane->active_pane, "right");
    EXPECT_EQ(pane->divider_position, 20.0);

    // The three keys are required even though the struct has defaults: leaving one out is an
    // error, not a fallback. A null divider is refused on reading although the writer gives null
    // for a non-finite value.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {R"({"split_enabled":true,"active_pane":"left"})", "missing field `divider_position`"},
        {R"({"active_pane":"left","divider_position":50})", "missing field `split_enabled`"},
        {R"({"split_enabled":true,"active_pane":"left","divider_position":null})", "invalid type: null, expected f64"},
        {R"({"split_enabled":"yes","active_pane":"left","divider_position":50})",
         "invalid type: string \"yes\", expected a boolean"},
        {R"({"split_enabled":true,"split_enabled":false,"active_pane":"left","divider_position":50})",
         "duplicate field `split_enabled`"},
    };
    for (const auto& c : cases) {
        auto decoded = decode_text<PaneStateSnapshot>(c.text);
        ASSERT_FALSE(decoded) << c.text;
        EXPECT_EQ(decoded.error(), c.error) << c.text;
    }
}
