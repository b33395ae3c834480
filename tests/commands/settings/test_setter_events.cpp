// Every setter: what it stores, the event it sends and its exact payload;
// nothing sent and nothing changed when it refuses or its write fails.

#include <string>
#include <vector>

#include "settings_fixture.hpp"

using namespace quillmoor;
using namespace quillmoor::testing;
using support::json::Json;

namespace {

// One row of the table below: a call and all that must follow from it. `args` is JSON text parsed
// for each run, while `stored` and `payload` are compared as exact text. Without an event the
// payload is null too and is not looked at.
struct SetterCase {
    const char* command;
    const char* args;
    // For a setter that writes two keys this names just one of them;
    // TwoKeySettersWriteBothOrNeither covers the pair.
    const char* key;
    const char* stored;
    const char* event; // nullptr: the setter sends none
    const char* payload;
};

// The expected values assume an empty settings table. A theme setter changes one key but sends all
// four values, the others at their defaults. Widths are clamped, not refused: 20000 becomes 10000
// for the preview pane and -10 becomes 200 for the sidebar. A new setter added here is run by both
// the success and the failed write test.
const SetterCase SETTERS[] = {
    {"set_show_hidden", R"({"show":false})", "show_hidden", "false", "setting-changed",
     R"({"key":"show_hidden","value":false})"},
    {"set_index_hidden_files", R"({"value":true})", "index_hidden_files", "true", "index-hidden-files-changed", "true"},
    {"set_allow_system_drive_sources", R"({"allow":true})", "allow_system_drive_sources", "true", "setting-changed",
     R"({"key":"allow_system_drive_sources","value":true})"},
    {"set_first_run_completed", "{}", "first_run_completed", "true", nullptr, nullptr},
    {"set_theme_mode", R"({"mode":"follow-os"})", "theme_mode", "follow-os", "theme-settings-changed",
     R"({"mode":"follow-os","lightTheme":"catppuccin-latte","darkTheme":"catppuccin-mocha","manualTheme":"catppuccin-mocha"})"},
    {"set_theme_light", R"({"themeId":"nord"})", "theme_light", "nord", "theme-settings-changed",
     R"({"mode":"manual","lightTheme":"nord","darkTheme":"catppuccin-mocha","manualTheme":"catppuccin-mocha"})"},
    {"set_theme_dark", R"({"themeId":""})", "theme_dark", "", "theme-settings-changed",
     R"({"mode":"manual","lightTheme":"catppuccin-latte","darkTheme":"","manualTheme":"catppuccin-mocha"})"},
    {"set_theme_manual", R"({"themeId":"Dracula Pro"})", "theme_manual", "Dracula Pro", "theme-settings-changed",
     R"({"mode":"manual","lightTheme":"catppuccin-latte","darkTheme":"catppuccin-mocha","manualTheme":"Dracula Pro"})"},
    {"set_font_size", R"({"value":"large"})", "font_size", "large", "font-size-changed", R"("large")"},
    {"set_row_density", R"({"density":"spacious"})", "row_density", "spacious", "row-density-changed", R"("spacious")"},
    {"set_default_source_view", R"({"view":"grid"})", "default_source_view", "grid", "default-source-view-changed",
     R"("grid")"},
    {"set_default_sort", R"({"column":"modified_at","direction":"desc"})", "default_sort_direction", "desc",
     "default-sort-changed", R"({"column":"modified_at","direction":"desc"})"},
    {"set_grid_thumbnail_size", R"({"size":80})", "grid_thumbnail_size", "80", nullptr, nullptr},
    {"set_preview_pane_width", R"({"width":20000})", "preview_pane_width", "10000", nullptr, nullptr},
    {"set_preview_pane_visible", R"({"visible":true})", "preview_pane_visible", "true", "preview-pane-visible-changed",
     "true"},
    {"set_sidebar_width", R"({"width":-10})", "sidebar_width", "200", nullptr, nullptr},
    {"set_keybindings", R"({"keybindings":{"open":{"key":"o","modifiers":[],"label":"Open"}}})", "keybindings",
     R"({"open":{"key":"o"}})", "keybindings-changed", R"({"open":{"key":"o"}})"},
    {"set_global_hotkey", R"({"hotkey":{"key":"K","modifiers":["alt","shift"]}})", "global_hotkey",
     R"({"key":"K","modifiers":["alt","shift"]})", "global-hotkey-changed",
     R"({"key":"K","modifiers":["alt","shift"]})"},
    {"reset_global_hotkey", "{}", "global_hotkey", R"({"key":" ","modifiers":["ctrl","meta"]})",
     "global-hotkey-changed", R"({"key":" ","modifiers":["ctrl","meta"]})"},
    {"set_sync_interval", R"({"minutes":15})", "sync_interval_minutes", "15", "sync-interval-changed", "15"},
    {"set_default_startup", R"({"startupType":"source","id":12})", "default_startup_id", "12",
     "default-startup-changed", R"({"type":"source","id":12})"},
    {"clear_default_startup", "{}", "default_startup_type", "", "default-startup-changed", R"({"type":"","id":null})"},
    {"set_walkthrough_status", R"({"status":"skipped"})", "walkthrough_status", "skipped", nullptr, nullptr},
    {"set_last_seen_release_notes", R"({"version":""})", "last_seen_release_notes", "", nullptr, nullptr},
};

class SetterEvents : public SettingsTest {};

} // namespace

TEST_F(SetterEvents, EachSetterStoresItsValueAndSendsItsPayload) {
    for (const auto& c : SETTERS) {
        // Each setter must start without rows, or earlier ones would leak into its payload: the
        // "follow-os" left by set_theme_mode would replace the "manual" that set_theme_light
        // expects.
        exec("DELETE FROM settings");
        m_events->clear();
        auto out = call(c.command, Json::parse(c.args));
        ASSERT_TRUE(out) << c.command << ": " << out.error();
        // Only reset_global_hotkey answers with a value, the same definition it broadcasts; the
        // other setters answer null.
        EXPECT_EQ(out->dump(), std::string(c.command) == "reset_global_hotkey" ? c.payload : "null") << c.command;
        EXPECT_EQ(stored_text(c.key), c.stored) << c.command;
        auto events = m_events->events();
        if (!c.event) {
            EXPECT_TRUE(events.empty()) << c.command;
            continue;
        }
        // Fatal on purpose, since the lines below index the first event.
        ASSERT_EQ(events.size(), 1u) << c.command;
        EXPECT_EQ(events[0].name, c.event) << c.command;
        EXPECT_EQ(events[0].payload.dump(), c.payload) << c.command;
    }
}

// Runs the whole table against a locked key. The answer must be the trigger's own message with
// nothing added, no event may be sent, and the old value must survive.
TEST_F(SetterEvents, AFailedWriteAnswersTheEngineMessageAndSendsNothing) {
    for (const auto& c : SETTERS) {
        SCOPED_TRACE(c.command);
        exec("DELETE FROM settings");
        // The row has to be in place before the lock, which would block this insert as well.
        // "before" is not a value from the table, so an overwrite would show.
        store(c.key, "before");
        lock_key(c.key);
        m_events->clear();
        EXPECT_EQ(answer_text(c.command, Json::parse(c.args)), LOCKED);
        EXPECT_TRUE(m_events->events().empty());
        EXPECT_EQ(stored_text(c.key), "before");
        // Without this the next round's DELETE would hit the trigger on the "before" row. The key
        // global_hotkey also occurs twice in the table, and its triggers could not be created a
        // second time.
        exec(fmt::format("DROP TRIGGER lock_insert_{0}; DROP TRIGGER lock_delete_{0}", c.key));
    }
}

// Only one key of each pair is locked, so the other write could succeed by itself. The pair must
// still be all or nothing.
TEST_F(SetterEvents, TwoKeySettersWriteBothOrNeither) {
    store("default_sort_column", "size");
    lock_key("default_sort_direction");
    EXPECT_EQ(answer_text("set_default_sort", {{"column", "name"}, {"direction", "asc"}}), LOCKED);
    // The refused call asked for "name"; finding "size" shows that the column was not left changed
    // without its direction.
    EXPECT_EQ(stored_text("default_sort_column"), "size");

    store("default_startup_type", "scope");
    store("default_startup_id", "4");
    // Locked only after both rows are stored, since the lock would refuse the insert. The existing
    // id row also lets the delete trigger fire, which needs a row to act on.
    lock_key("default_startup_id");
    EXPECT_EQ(answer_text("set_default_startup", {{"startupType", "source"}, {"id", 12}}), LOCKED);
    EXPECT_EQ(answer_text("clear_default_startup"), LOCKED);
    // Read through the getter, which turns the stored text "4" into the number 4; type and id
    // still belong together after both failed commands.
    EXPECT_EQ(answer_text("get_default_startup"), R"({"type":"scope","id":4})");
    EXPECT_TRUE(m_events->events().empty());
}

// Covers two kinds of refusal: values the command itself rejects, and arguments that do not decode
// to the expected type, whose message names the argument and the command. Names must match
// exactly, including case and spaces. With column "date" and direction "up" both wrong, the
// message is about the column, so that is checked first. The id 9223372036854775808 is one above
// the largest i64. A missing id and a null id get the same answer.
TEST_F(SetterEvents, RefusedArgumentsChangeAndSendNothing) {
    struct Case {
        const char* command;
        Json args;
        const char* message;
    } cases[] = {
        {"set_theme_mode", {{"mode", "Manual"}}, "Invalid theme mode. Must be 'follow-os' or 'manual'"},
        {"set_theme_mode", {{"mode", "manual "}}, "Invalid theme mode. Must be 'follow-os' or 'manual'"},
        {"set_theme_mode", {{"mode", ""}}, "Invalid theme mode. Must be 'follow-os' or 'manual'"},
        {"set_font_size", {{"value", "LARGE"}}, "Invalid font size. Must be 'small', 'medium', 'large', or 'xlarge'"},
        {"set_font_size", {{"value", "x-large"}}, "Invalid font size. Must be 'small', 'medium', 'large', or 'xlarge'"},
        {"set_row_density",
         {{"density", "dense"}},
         "Invalid row density. Must be 'compact', 'comfortable', or 'spacious'"},
        {"set_default_source_view",
         {{"view", "Grid"}},
         "Invalid view mode. Must be 'flat', 'folder', 'column', or 'grid'"},
        {"set_default_sort",
         {{"column", "date"}, {"direction", "up"}},
         "Invalid sort column 'date'. Must be one of: name, size, modified_at"},
        {"set_default_sort",
         {{"column", "Name"}, {"direction", "asc"}},
         "Invalid sort column 'Name'. Must be one of: name, size, modified_at"},
        {"set_default_sort",
         {{"column", "name"}, {"direction", "up"}},
         "Invalid sort direction 'up'. Must be one of: asc, desc"},
        {"set_grid_thumbnail_size", {{"size", 79}}, "Invalid thumbnail size. Must be between 80 and 256"},
        {"set_grid_thumbnail_size", {{"size", 257}}, "Invalid thumbnail size. Must be between 80 and 256"},
        {"set_sync_interval", {{"minutes", 4}}, "Sync interval must be between 5 and 60 minutes"},
        {"set_sync_interval", {{"minutes", 0}}, "Sync interval must be between 5 and 60 minutes"},
        {"set_sync_interval", {{"minutes", 61}}, "Sync interval must be between 5 and 60 minutes"},
        {"set_default_startup", {{"startupType", "Source"}, {"id", 1}}, "Invalid startup type"},
        {"set_default_startup", {{"startupType", "view"}}, "Invalid startup type"},
        {"set_default_startup", {{"startupType", " source"}, {"id", 1}}, "Invalid startup type"},
        {"set_default_startup", {{"startupType", "scope"}}, "ID required for startup type"},
        {"set_default_startup", {{"startupType", "scope"}, {"id", nullptr}}, "ID required for startup type"},
        {"set_walkthrough_status", {{"status", "Completed"}}, "Invalid walkthrough status"},
        {"set_walkthrough_status", {{"status", ""}}, "Invalid walkthrough status"},
        {"set_preview_pane_width",
         {{"width", -1}},
         "invalid args `width` for command `set_preview_pane_width`: invalid value: integer `-1`, expected u32"},
        {"set_preview_pane_visible",
         {{"visible", "true"}},
         "invalid args `visible` for command `set_preview_pane_visible`: invalid type: string \"true\", expected a "
         "boolean"},
        {"set_sidebar_width",
         {{"width", 1.5}},
         "invalid args `width` for command `set_sidebar_width`: invalid type: floating point `1.5`, expected i32"},
        {"set_default_startup",
         {{"startupType", "source"}, {"id", 9223372036854775808ull}},
         "invalid args `id` for command `set_default_startup`: invalid value: integer `9223372036854775808`, "
         "expected i64"},
    };
    // The arguments are added to the failure text because several cases share a command and a
    // message.
    for (const auto& c : cases) {
        EXPECT_EQ(answer_text(c.command, c.args), c.message) << c.command << " " << c.args.dump();
    }
    EXPECT_TRUE(m_events->events().empty());
    // Looks for rows under any key, not just those of the refused commands. group_concat gives
    // NULL when there are no rows, and COALESCE turns that into the empty string the comparison
    // expects. The color_labels_seeded row is left out, as it is not one of these settings.
    auto rows = db().with_connection_mut([](persistence::Connection& conn) {
        return conn.query_value<std::string>(
            "SELECT COALESCE(group_concat(key), '') FROM settings WHERE key <> 'color_labels_seeded'");
    });
    // A failed query turns into "?", so it cannot pass for an empty table.
    EXPECT_EQ(rows.value_or("?"), "");
}

// Two policies for limits. Widths are pulled into range: the sidebar to 200 to 400, so 199 becomes
// 200 and 1000 becomes 400, and the preview pane to 200 to 10000, even for 4294967295, the largest
// u32. Thumbnail size and sync interval are checked instead, and their limits 256, 5 and 60 are
// themselves allowed; values just outside are refused in the test above.
TEST_F(SetterEvents, LimitsOfTheClampedAndCheckedSizes) {
    struct Case {
        const char* command;
        const char* arg;
        Json value;
        const char* key;
        const char* stored;
    } cases[] = {
        {"set_sidebar_width", "width", 199, "sidebar_width", "200"},
        {"set_sidebar_width", "width", 200, "sidebar_width", "200"},
        {"set_sidebar_width", "width", 400, "sidebar_width", "400"},
        {"set_sidebar_width", "width", 1000, "sidebar_width", "400"},
        {"set_preview_pane_width", "width", 50, "preview_pane_width", "200"},
        {"set_preview_pane_width", "width", 10000, "preview_pane_width", "10000"},
        {"set_preview_pane_width", "width", 4294967295u, "preview_pane_width", "10000"},
        {"set_grid_thumbnail_size", "size", 256, "grid_thumbnail_size", "256"},
        {"set_sync_interval", "minutes", 5, "sync_interval_minutes", "5"},
        {"set_sync_interval", "minutes", 60, "sync_interval_minutes", "60"},
    };
    for (const auto& c : cases) {
        auto out = call(c.command, {{c.arg, c.value}});
        ASSERT_TRUE(out) << c.command << ": " << out.error();
        EXPECT_EQ(stored_text(c.key), c.stored) << c.command << " " << c.value;
    }
}

// Setters do not compare with the stored value, so listeners must expect an event that changes
// nothing.
TEST_F(SetterEvents, SettingTheStoredValueAgainSendsAgain) {
    ASSERT_TRUE(call("set_font_size", {{"value", "small"}}));
    ASSERT_TRUE(call("set_font_size", {{"value", "small"}}));
    EXPECT_EQ(m_events->names(), (std::vector<std::string>{"font-size-changed", "font-size-changed"}));
}

// The theme event carries all four theme values, which are read back after the write. With the
// read connection held, the write goes through and the read times out, so the command answers with
// an error although the new theme is stored. A caller cannot take this error to mean that nothing
// changed.
TEST_F(SetterEvents, ThemeWriteStaysWhenTheBroadcastGetsNoReadConnection) {
    auto answer = without_read_connection([&] { return answer_text("set_theme_light", {{"themeId", "nord"}}); });
    EXPECT_EQ(answer, POOL_FAILURE);
    EXPECT_TRUE(m_events->events().empty());
    EXPECT_EQ(stored_text("theme_light"), "nord");
}

TEST_F(SetterEvents, ASetterWithoutTheEventSinkChangesNothing) {
    // A null pointer managed under the emitter's type counts as not managed, which makes the
    // command's lookup fail.
    m_state->manage<events::EventEmitter>(nullptr);
    EXPECT_EQ(answer_text("set_show_hidden", {{"show", true}}),
              "state not managed for field `app` on command `set_show_hidden`");
    // The emitter is looked up before the write, so the failed command leaves no row behind.
    EXPECT_EQ(stored_text("show_hidden"), "<none>");
}
