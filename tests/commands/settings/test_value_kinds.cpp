// How stored texts read back, kind by kind, through the getters.

#include <optional>
#include <string>

#include "settings_fixture.hpp"

using namespace quillmoor;
using namespace quillmoor::testing;
using persistence::SqlValue;
using support::json::Json;

namespace {

// A stored value, or none for a key without a row.
struct Stored {
    // Two kinds of absence are kept apart: nullopt means that the key has no row, while
    // SqlValue(nullptr) means a row that holds NULL.
    std::optional<SqlValue> value;
    // Names the case in a failure message, as blobs, NULL and blanks are hard to tell apart there.
    std::string label;
};

const Stored NO_ROW{std::nullopt, "no row"};
// The column's TEXT affinity turns stored numbers into text, so a blob is
// what a value that is not text looks like.
const SqlValue BLOB_TRUE(persistence::Blob{{'t', 'r', 'u', 'e'}});

class ValueKinds : public SettingsTest {
protected:
    // Empties the whole table first, so a case sees its own value and nothing left by the one
    // before; getters that read several keys find the defaults for the rest. The key is passed
    // separately because it can differ from the getter's name, as with get_sync_interval and
    // sync_interval_minutes.
    std::string read_as(std::string_view getter, std::string_view key, const Stored& stored) {
        exec("DELETE FROM settings");
        if (stored.value) store(key, *stored.value);
        return answer_text(getter);
    }
};

} // namespace

// The comparison is exact: case, a trailing blank or "1" make it false. The blob holds the same
// four bytes as "true" and is still false, so the stored type counts too.
TEST_F(ValueKinds, BooleansAreTrueOnlyForExactlyTrue) {
    const char* getters[][2] = {{"get_show_hidden", "show_hidden"},
                                {"get_index_hidden_files", "index_hidden_files"},
                                {"get_allow_system_drive_sources", "allow_system_drive_sources"},
                                {"get_first_run_completed", "first_run_completed"},
                                {"get_preview_pane_visible", "preview_pane_visible"}};
    struct Case {
        Stored stored;
        const char* answer;
    } cases[] = {
        {{SqlValue("true"), "true"}, "true"},    {{SqlValue("true "), "true "}, "false"},
        {{SqlValue("TRUE"), "TRUE"}, "false"},   {{SqlValue("True"), "True"}, "false"},
        {{SqlValue("1"), "1"}, "false"},         {{BLOB_TRUE, "blob"}, "false"},
        {{SqlValue(nullptr), "NULL"}, "false"},  {NO_ROW, "false"},
        {{SqlValue("false"), "false"}, "false"}, {{SqlValue(""), "empty"}, "false"},
    };
    // Crosses the five getters with the ten stored values, 50 checks in all, so a getter with a
    // looser reading of its own would be caught.
    for (const auto& [getter, key] : getters)
        for (const auto& c : cases)
            EXPECT_EQ(read_as(getter, key, c.stored), c.answer) << getter << " " << c.stored.label;
}

// Two outcomes must not be confused. A text that does not parse gives the default, and a number
// outside the limits gives the nearest limit. For the preview pane, "50" parses and becomes 200,
// but "-1" is no unsigned number and becomes 350. For the sidebar, "-1" does parse as signed and
// becomes 200, not the default 256.
TEST_F(ValueKinds, IntegersParseStrictlyFallBackAndClamp) {
    struct Case {
        const char* getter;
        const char* key;
        // Overflow counts as not parsing: 2147483648 is one past the largest signed 32-bit number
        // and gives the default 128 instead of wrapping to a negative size. Blanks around the
        // digits are not trimmed, and a decimal such as "15.0" is refused as well.
        Stored stored;
        const char* answer;
    } cases[] = {
        // signed 32-bit, no range on read
        {"get_grid_thumbnail_size", "grid_thumbnail_size", NO_ROW, "128"},
        {"get_grid_thumbnail_size", "grid_thumbnail_size", {SqlValue("1000"), "1000"}, "1000"},
        {"get_grid_thumbnail_size", "grid_thumbnail_size", {SqlValue("+300"), "+300"}, "300"},
        {"get_grid_thumbnail_size", "grid_thumbnail_size", {SqlValue("-1"), "-1"}, "-1"},
        {"get_grid_thumbnail_size", "grid_thumbnail_size", {SqlValue("2147483648"), "past i32"}, "128"},
        // one sign at most
        {"get_grid_thumbnail_size", "grid_thumbnail_size", {SqlValue("+-5"), "+-5"}, "128"},
        {"get_grid_thumbnail_size", "grid_thumbnail_size", {SqlValue("-+5"), "-+5"}, "128"},
        {"get_grid_thumbnail_size", "grid_thumbnail_size", {SqlValue("--5"), "--5"}, "128"},
        {"get_grid_thumbnail_size", "grid_thumbnail_size", {SqlValue(persistence::Blob{{'2'}}), "blob"}, "128"},
        // unsigned 32-bit, clamped to 200..=10000: a negative text does not parse
        {"get_preview_pane_width", "preview_pane_width", NO_ROW, "350"},
        {"get_preview_pane_width", "preview_pane_width", {SqlValue("-1"), "-1"}, "350"},
        {"get_preview_pane_width", "preview_pane_width", {SqlValue("50"), "50"}, "200"},
        {"get_preview_pane_width", "preview_pane_width", {SqlValue("20000"), "20000"}, "10000"},
        {"get_preview_pane_width", "preview_pane_width", {SqlValue("+600"), "+600"}, "600"},
        {"get_preview_pane_width", "preview_pane_width", {SqlValue("+-600"), "+-600"}, "350"},
        // signed 32-bit, clamped to 200..=400: a negative text parses
        {"get_sidebar_width", "sidebar_width", NO_ROW, "256"},
        {"get_sidebar_width", "sidebar_width", {SqlValue("-1"), "-1"}, "200"},
        {"get_sidebar_width", "sidebar_width", {SqlValue("abc"), "abc"}, "256"},
        {"get_sidebar_width", "sidebar_width", {SqlValue("+300"), "+300"}, "300"},
        {"get_sidebar_width", "sidebar_width", {SqlValue(" 300"), "leading space"}, "256"},
        {"get_sidebar_width", "sidebar_width", {SqlValue("300 "), "trailing space"}, "256"},
        {"get_sidebar_width", "sidebar_width", {SqlValue(""), "empty"}, "256"},
        {"get_sidebar_width", "sidebar_width", {SqlValue(nullptr), "NULL"}, "256"},
        {"get_sidebar_width", "sidebar_width", {SqlValue("+"), "lone plus"}, "256"},
        {"get_sidebar_width", "sidebar_width", {SqlValue("+-5"), "+-5"}, "256"},
        {"get_sidebar_width", "sidebar_width", {SqlValue("++300"), "++300"}, "256"},
        // unsigned 32-bit minutes, no range on read
        {"get_sync_interval", "sync_interval_minutes", NO_ROW, "10"},
        {"get_sync_interval", "sync_interval_minutes", {SqlValue("90"), "90"}, "90"},
        {"get_sync_interval", "sync_interval_minutes", {SqlValue("0"), "0"}, "0"},
        {"get_sync_interval", "sync_interval_minutes", {SqlValue("abc"), "abc"}, "10"},
        {"get_sync_interval", "sync_interval_minutes", {SqlValue(""), "empty"}, "10"},
        {"get_sync_interval", "sync_interval_minutes", {SqlValue("-5"), "-5"}, "10"},
        {"get_sync_interval", "sync_interval_minutes", {SqlValue("15.0"), "15.0"}, "10"},
    };
    // The key and the label are printed on a failure, since many cases share one getter and one
    // expected answer.
    for (const auto& c : cases)
        EXPECT_EQ(read_as(c.getter, c.key, c.stored), c.answer) << c.key << " " << c.stored.label;
}

// Unlike the widths and sizes, the id has no default number, so a text that does not parse answers
// null. 9223372036854775807 is the largest signed 64-bit number and is kept exactly, while one
// more gives null. A plus sign and leading zeros are accepted, so "007" is 7. The type is empty
// throughout because its key has no row.
TEST_F(ValueKinds, StartupIdParsesAsSigned64BitOrIsAbsent) {
    struct Case {
        Stored stored;
        const char* answer;
    } cases[] = {
        {NO_ROW, R"({"type":"","id":null})"},
        {{SqlValue("abc"), "abc"}, R"({"type":"","id":null})"},
        {{SqlValue(" 5"), "leading space"}, R"({"type":"","id":null})"},
        {{SqlValue(""), "empty"}, R"({"type":"","id":null})"},
        {{SqlValue("1.0"), "1.0"}, R"({"type":"","id":null})"},
        {{SqlValue("9223372036854775808"), "past i64"}, R"({"type":"","id":null})"},
        {{SqlValue("-"), "lone minus"}, R"({"type":"","id":null})"},
        {{SqlValue("+-5"), "+-5"}, R"({"type":"","id":null})"},
        {{SqlValue("-+5"), "-+5"}, R"({"type":"","id":null})"},
        {{SqlValue("+5"), "+5"}, R"({"type":"","id":5})"},
        {{SqlValue("-3"), "-3"}, R"({"type":"","id":-3})"},
        {{SqlValue("007"), "leading zeros"}, R"({"type":"","id":7})"},
        {{SqlValue("9223372036854775807"), "i64 max"}, R"({"type":"","id":9223372036854775807})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_as("get_default_startup", "default_startup_id", c.stored), c.answer) << c.stored.label;
}

// The getters do not check a text against the permitted set: "HUGE" and "sepia" come back as they
// are. The default replaces a missing row, a NULL and bytes that are not UTF-8. An empty text is a
// value of its own, so release notes stored as "" answer "" and not null.
TEST_F(ValueKinds, TextsAreAnsweredAsStoredOrAsTheirDefault) {
    struct Case {
        const char* getter;
        const char* key;
        Stored stored;
        // The answer is JSON text, so a string carries its quotes and the absent release notes
        // appear as a bare null. The theme getter combines several keys; one is stored per case
        // and the other members show their defaults.
        const char* answer;
    } cases[] = {
        {"get_font_size", "font_size", NO_ROW, R"("medium")"},
        {"get_font_size", "font_size", {SqlValue(nullptr), "NULL"}, R"("medium")"},
        {"get_font_size", "font_size", {SqlValue("HUGE"), "outside the set"}, R"("HUGE")"},
        {"get_font_size", "font_size", {SqlValue("medium\xff"), "not UTF-8"}, R"("medium")"},
        {"get_row_density", "row_density", NO_ROW, R"("comfortable")"},
        {"get_default_source_view", "default_source_view", NO_ROW, R"("folder")"},
        {"get_default_source_view", "default_source_view", {SqlValue("list"), "list"}, R"("list")"},
        {"get_walkthrough_status", "walkthrough_status", NO_ROW, R"("not_started")"},
        {"get_walkthrough_status", "walkthrough_status", {SqlValue("done"), "done"}, R"("done")"},
        {"get_last_seen_release_notes", "last_seen_release_notes", NO_ROW, "null"},
        {"get_last_seen_release_notes", "last_seen_release_notes", {SqlValue(""), "empty"}, R"("")"},
        {"get_last_seen_release_notes", "last_seen_release_notes", {BLOB_TRUE, "blob"}, "null"},
        {"get_theme_settings",
         "theme_mode",
         {SqlValue("sepia"), "outside the set"},
         R"({"mode":"sepia","lightTheme":"catppuccin-latte","darkTheme":"catppuccin-mocha","manualTheme":"catppuccin-mocha"})"},
        {"get_theme_settings",
         "theme_dark",
         {SqlValue(""), "empty"},
         R"({"mode":"manual","lightTheme":"catppuccin-latte","darkTheme":"","manualTheme":"catppuccin-mocha"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_as(c.getter, c.key, c.stored), c.answer) << c.key << " " << c.stored.label;
}

// The steps build on each other, so their order matters. Column and direction are looked up
// separately, each from its current key, then its former key, then the default.
TEST_F(ValueKinds, DefaultSortFallsBackToFormerKeysOneByOne) {
    EXPECT_EQ(answer_text("get_default_sort"), R"({"column":"name","direction":"asc"})");
    store("sort_column", "size");
    store("sort_direction", "desc");
    EXPECT_EQ(answer_text("get_default_sort"), R"({"column":"size","direction":"desc"})");
    // Only the column gets its current key. It wins over "size", while the direction still comes
    // from the former key.
    store("default_sort_column", "color_label");
    EXPECT_EQ(answer_text("get_default_sort"), R"({"column":"color_label","direction":"desc"})");
    // With its former row gone and no current one, the direction falls to "asc". The column is not
    // affected.
    exec("DELETE FROM settings WHERE key = 'sort_direction'");
    EXPECT_EQ(answer_text("get_default_sort"), R"({"column":"color_label","direction":"asc"})");
}

// Keybindings are a map from action names to definitions, while the hotkey is a single definition,
// so the same mistake sits one level deeper in the keybindings text. A stored text that cannot be
// decoded is reported as an error and not replaced by a default.
TEST_F(ValueKinds, StoredJsonThatIsNotADefinitionFailsTheGetter) {
    struct Case {
        const char* text;
        // A null pointer means that this text is not checked through that getter. The text is
        // still stored under both keys.
        const char* keybindings_error;
        const char* hotkey_error;
    } cases[] = {
        {R"({"open":{"key":"o","key":"p"}})", "duplicate field `key`", nullptr},
        {R"({"key":"k","key":"j"})", nullptr, "duplicate field `key`"},
        {R"({"open":{"modifiers":["ctrl"]}})", "missing field `key`", nullptr},
        {R"({"modifiers":["ctrl"]})", nullptr, "missing field `key`"},
        {R"({"open":{"key":"o","modifiers":"ctrl"}})", "invalid type: string \"ctrl\", expected a sequence", nullptr},
        {"[]", "invalid type: sequence, expected a map", nullptr},
    };
    for (const auto& c : cases) {
        store("keybindings", c.text);
        store("global_hotkey", c.text);
        if (c.keybindings_error) {
            EXPECT_EQ(answer_text("get_keybindings"), c.keybindings_error) << c.text;
        }
        if (c.hotkey_error) {
            EXPECT_EQ(answer_text("get_global_hotkey"), c.hotkey_error) << c.text;
        }
    }
    // A syntax error names where the text breaks.
    store("keybindings", "{not json");
    // The "n" could begin the literal null, so the text breaks at the "o", its third character.
    // The checks look for that place alone and leave the rest of the message free.
    store("global_hotkey", "{not json");
    EXPECT_NE(answer_text("get_keybindings").find("line 1, column 3"), std::string::npos)
        << answer_text("get_keybindings");
    EXPECT_NE(answer_text("get_global_hotkey").find("line 1, column 3"), std::string::npos);
}

// The answers are collected while no read connection can be had and compared afterwards. The
// getter for system drive sources goes last because it alone among these answers "false" instead
// of the failure.
TEST_F(ValueKinds, OnlyThePoolFailureIsReportedByAGetter) {
    auto answers = without_read_connection([&] {
        return std::vector<std::string>{answer_text("get_show_hidden"),
                                        answer_text("get_index_hidden_files"),
                                        answer_text("get_first_run_completed"),
                                        answer_text("get_theme_settings"),
                                        answer_text("get_sync_interval"),
                                        answer_text("load_tab_session"),
                                        answer_text("get_allow_system_drive_sources")};
    });
    // Stops before the last answer, which has its own check below. Writing i + 1 on the left
    // avoids subtracting from an unsigned size, which would wrap for an empty list.
    for (std::size_t i = 0; i + 1 < answers.size(); ++i) EXPECT_EQ(answers[i], POOL_FAILURE) << i;
    EXPECT_EQ(answers.back(), "false");
}
