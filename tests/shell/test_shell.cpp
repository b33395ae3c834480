/*
 * Checks the shell's menu, tray, hotkey and window-state code without a running application.
 * RecordingActions takes the application's place and notes calls as text, so menu_calls can
 * compare a handler's whole effect with an expected list. The accelerator test reads the page's
 * key bindings from its TypeScript source, turns both sides into Press values and looks for keys
 * that mean different things. The other tests feed values to the conversion, parsing and
 * registration functions and compare what comes back.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include <gtk/gtk.h>

#include "commands/command_registry.hpp"
#include "shell/hotkey.hpp"
#include "shell/menu_bar.hpp"
#include "shell/menus.hpp"
#include "shell/window_state.hpp"

using namespace quillmoor;
using global_shortcut::GlobalHotkeyDef;

namespace {

// Records what the handlers ask of the application, in order.
struct RecordingActions final : AppActions {
    // One list for all the actions, so a comparison covers their order as well as their number.
    std::vector<std::string> calls;
    void emit_event(std::string_view name) override { calls.push_back("emit " + std::string(name)); }
    void show_main_window() override { calls.push_back("show"); }
    void focus_main_window() override { calls.push_back("focus"); }
    void unminimize_main_window() override { calls.push_back("unminimize"); }
    void close_main_window() override { calls.push_back("close"); }
    void quit(int status) override { calls.push_back("quit " + std::to_string(status)); }
};

// A fresh recorder for each call keeps one item's actions out of the next item's result. An id the
// handler does not know gives an empty list.
std::vector<std::string> menu_calls(void (*handler)(AppActions&, std::string_view), std::string_view id) {
    RecordingActions app;
    handler(app, id);
    return app.calls;
}

using Calls = std::vector<std::string>;

} // namespace

// Ids are matched exactly: "ABOUT" does nothing, and neither does "sync_now", which belongs to the
// tray menu.
TEST(ShellMenus, ApplicationMenuItemsForwardTheirEvents) {
    const std::pair<const char*, Calls> cases[] = {
        {"about", {"emit open-about"}},
        {"settings", {"emit open-preferences"}},
        {"help", {"emit open-help"}},
        {"whats_new", {"emit open-whats-new"}},
        {"welcome_tour", {"emit open-welcome"}},
        {"walkthrough", {"emit open-walkthrough"}},
        {"toggle_preview_pane", {"emit toggle-preview-pane"}},
        {"edit_cut", {"emit edit-cut"}},
        {"edit_copy", {"emit edit-copy"}},
        {"edit_paste", {"emit edit-paste"}},
        {"edit_select_all", {"emit edit-select-all"}},
        {"close_window", {"close"}},
        {"quit", {"quit 0"}},
        {"undo", {"emit edit-undo"}},
        {"sync_now", {}},
        {"ABOUT", {}},
    };
    for (const auto& [id, calls] : cases) EXPECT_EQ(menu_calls(shell::on_menu_event, id), calls) << id;
}

// The settings item shows and focuses the window before it emits, while a sync is triggered
// without raising the window.
TEST(ShellMenus, TrayItemsShowFocusEmitOrQuit) {
    const std::pair<const char*, Calls> cases[] = {
        {"show", {"show", "focus"}},
        {"tray_settings", {"show", "focus", "emit open-preferences"}},
        {"sync_now", {"emit trigger-sync"}},
        {"quit", {"quit 0"}},
        {"about", {}},
    };
    for (const auto& [id, calls] : cases) EXPECT_EQ(menu_calls(shell::on_tray_menu_event, id), calls) << id;
}

TEST(ShellMenus, HotkeyBringsTheWindowBackWithoutEvents) {
    RecordingActions app;
    shell::on_show_window_hotkey(app);
    // The order is part of the expectation: the window is unminimized before it is shown and
    // focused.
    EXPECT_EQ(app.calls, (Calls{"unminimize", "show", "focus"}));
}

TEST(ShellMenus, MenusHaveTheirItemsInOrderAndValidAccelerators) {
    auto menus = shell::application_menu();
    std::vector<std::string> titles;
    for (const auto& m : menus) titles.push_back(m.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Quillmoor", "File", "Edit", "View", "Help"}));
    for (const auto& m : menus)
        for (const auto& e : m.entries) {
            // Entries without an accelerator pass too, because empty text converts to an empty
            // accelerator and not to a missing value.
            EXPECT_TRUE(shell::menu_accelerator_to_gtk(e.accelerator)) << e.id;
            // The page's Close Tab owns Ctrl+W; a menu accelerator would take the key first.
            EXPECT_NE(shell::menu_accelerator_to_gtk(e.accelerator).value_or(""), "<Control>w") << e.id;
        }
    // Shift keeps this first File entry off the plain Ctrl+W that the loop above forbids.
    EXPECT_EQ(menus[1].entries.at(0).accelerator, "CmdOrCtrl+Shift+W");
    std::vector<std::string> tray;
    for (const auto& e : shell::tray_menu()) tray.push_back(e.id);
    // The entry with the empty id has its place in the order too, between the settings and quit.
    EXPECT_EQ(tray, (std::vector<std::string>{"show", "sync_now", "tray_settings", "", "quit"}));
}

namespace {

// One key press as GTK names it: the lower-case keyval and the modifiers.
struct Press {
    guint key = 0;
    GdkModifierType mods{};
    // Equality needs the same key and exactly the same modifiers, so Ctrl+P and Ctrl+Shift+P are
    // different presses.
    bool operator==(const Press&) const = default;
};

Press press_of_menu_accelerator(const std::string& accelerator) {
    Press p;
    // Text that cannot be converted is parsed as an empty string, which leaves the key at 0; the
    // caller checks for that.
    gtk_accelerator_parse(shell::menu_accelerator_to_gtk(accelerator).value_or("").c_str(), &p.key, &p.mods);
    // Both press functions end in lower case, so a letter compares equal however its source wrote
    // it.
    p.key = gdk_keyval_to_lower(p.key);
    return p;
}

// A page binding's key and modifiers as this desktop presses them (cmdOrCtrl is Control).
Press press_of_page_binding(const std::string& key, const std::string& modifiers) {
    // Keys whose name in the page differs from the GDK keyval name. A key missing here is taken as
    // a single character or looked up under its own name, as F5 is.
    static const std::map<std::string, std::string> names = {
        {"ArrowUp", "Up"},         {"ArrowDown", "Down"}, {"ArrowLeft", "Left"},
        {"ArrowRight", "Right"},   {"Enter", "Return"},   {"Backspace", "BackSpace"},
        {"PageDown", "Page_Down"}, {"PageUp", "Page_Up"}, {" ", "space"},
    };
    Press p;
    if (auto it = names.find(key); it != names.end())
        p.key = gdk_keyval_from_name(it->second.c_str());
    else if (key.size() == 1)
        p.key = gdk_unicode_to_keyval(static_cast<guint32>(g_ascii_tolower(key[0])));
    else
        p.key = gdk_keyval_from_name(key.c_str());
    p.key = gdk_keyval_to_lower(p.key);
    unsigned mods = 0;
    // The modifiers arrive as raw source text, quotes included. The capital C finds 'cmdOrCtrl',
    // which the search for 'ctrl' misses because of its case.
    if (modifiers.find("'ctrl'") != std::string::npos || modifiers.find('C') != std::string::npos)
        mods |= GDK_CONTROL_MASK;
    if (modifiers.find("'shift'") != std::string::npos) mods |= GDK_SHIFT_MASK;
    if (modifiers.find("'alt'") != std::string::npos) mods |= GDK_MOD1_MASK;
    if (modifiers.find("'meta'") != std::string::npos) mods |= GDK_SUPER_MASK;
    p.mods = static_cast<GdkModifierType>(mods);
    return p;
}

// One page action with one press; an action bound to several keys has several of these.
struct PageBinding {
    std::string action;
    Press press;
};

// The bindings of the table that opens with `header` in the interface's
// source. Every line must be understood, so a change of the table's form fails
// here instead of checking fewer keys; a `...NAME,` line spreads the table NAME.
std::vector<PageBinding> bindings_of_table(const std::string& all, const std::string& header) {
    auto start = all.find(header);
    EXPECT_NE(start, std::string::npos) << header;
    if (start == std::string::npos) return {};
    // Skips the rest of the header line, so parsing starts at the first entry.
    start = all.find('\n', start) + 1;
    // Only a closing bracket at the start of a line ends the table; the brackets of modifier lists
    // inside the entries do not.
    auto end = all.find("\n];", start);
    std::istringstream table(all.substr(start, end - start));
    // The groups are the key, the optional modifier list and the action. Without a modifier list
    // the second group is empty, which reads as no modifiers.
    const std::regex entry(
        R"re(^\s*\{ key: '([^']+)'(?:, modifiers: \[([^\]]*)\])?(?:, ignoreShift: true)?, action: '(\w+)' \},$)re");
    // The groups are the prefix of the action names and the modifier text shared by the nine digit
    // keys.
    const std::regex digits(R"re(^\s*\.\.\.digits\('(\w+)', ([^)]+)\),$)re");
    const std::regex spread(R"re(^\s*\.\.\.([A-Z_]+),$)re");
    const std::regex comment(R"re(^\s*//.*$)re");
    std::vector<PageBinding> out;
    std::smatch m;
    // regex_match must cover the whole line, so an entry with an unexpected field falls through to
    // the failure at the end instead of being half read.
    for (std::string line; std::getline(table, line);) {
        if (std::regex_match(line, m, entry)) {
            out.push_back({m[3], press_of_page_binding(m[1], m[2])});
        } else if (std::regex_match(line, m, digits)) {
            // One such line stands for nine bindings: a prefix "go" gives go1 on key 1 up to go9
            // on key 9.
            for (int i = 1; i <= 9; ++i)
                out.push_back({m[1].str() + std::to_string(i), press_of_page_binding(std::to_string(i), m[2])});
        } else if (std::regex_match(line, m, spread)) {
            // The named table is read by the same rules and its bindings are inserted at this
            // place. It must be declared in exactly this form, or the header search in the nested
            // call fails the test.
            auto spread_in = bindings_of_table(all, "const " + m[1].str() + ": Binding[] = [");
            out.insert(out.end(), spread_in.begin(), spread_in.end());
        } else if (!std::regex_match(line, comment)) {
            ADD_FAILURE() << "binding line not understood: " << line;
        }
    }
    return out;
}

// The page's default key bindings, read from the interface's own table.
std::vector<PageBinding> page_default_bindings() {
    std::ifstream in(std::string(QM_SOURCE_DIR) + "/ui/src/lib/keyboard/actions.ts");
    std::stringstream text;
    text << in.rdbuf();
    // If the source cannot be read the text is empty, and the missing header is reported as a
    // failure.
    return bindings_of_table(text.str(), "export const DEFAULT_BINDINGS");
}

} // namespace

// A GTK menu accelerator is seen before the page: a key both use must mean the
// same thing in both, else the page's action is lost to the menu's.
TEST(ShellMenus, MenuAcceleratorsTakeNoKeyFromThePage) {
    const auto page = page_default_bindings();
    // A lower bound against a parse that finds too little: with few bindings the comparison below
    // would pass without proving much.
    ASSERT_GT(page.size(), 40u);
    // Menu item → the page action pressed the same way (the same command), or none.
    const std::map<std::string, std::string> shared = {
        {"settings", "openPreferences"},
        {"help", "openHelp"},
        {"edit_cut", "cut"},
        {"edit_copy", "copy"},
        {"edit_paste", "paste"},
        {"edit_select_all", "selectAll"},
        {"toggle_preview_pane", "togglePreviewPane"},
    };
    int checked = 0;
    for (const auto& menu : shell::application_menu())
        for (const auto& listed : menu.entries) {
            // A predefined entry is looked up by its id, so the accelerator tested is the one
            // predefined_entry supplies.
            auto e = listed.kind == shell::MenuEntryKind::Predefined ? shell::predefined_entry(listed.id) : listed;
            if (e.accelerator.empty()) continue;
            ++checked;
            Press key = press_of_menu_accelerator(e.accelerator);
            // Key 0 means the accelerator did not parse; it would match no binding and make the
            // check pass for nothing.
            ASSERT_NE(key.key, 0u) << e.id;
            std::vector<std::string> same;
            // Collects every page action on this key, so a second action beside the expected one
            // shows as well.
            for (const auto& b : page)
                if (b.press == key) same.push_back(b.action);
            auto it = shared.find(e.id);
            // An item in the shared table must match exactly its one action, and any other item
            // must match none. Ctrl+C on edit_copy, for instance, has to find "copy" and nothing
            // else.
            EXPECT_EQ(same, it == shared.end() ? std::vector<std::string>{} : std::vector<std::string>{it->second})
                << e.id << " " << e.accelerator;
        }
    // Fails if no entry had an accelerator, since the loop would then have compared nothing.
    EXPECT_GT(checked, 0);
}

TEST(ShellMenus, AcceleratorTextBecomesGtkAccelerators) {
    // In "CmdOrCtrl++" the first plus separates and the second is the key itself.
    const std::pair<const char*, const char*> cases[] = {
        {"CmdOrCtrl+,", "<Control>comma"},
        {"CmdOrCtrl+W", "<Control>w"},
        {"CmdOrCtrl+Shift+P", "<Control><Shift>p"},
        {"F1", "F1"},
        {"", ""},
        {"CmdOrCtrl++", "<Control>plus"},
    };
    // The "?" stands for a failed conversion and keeps it apart from the valid empty result for
    // empty text.
    for (const auto& [text, gtk] : cases) EXPECT_EQ(shell::menu_accelerator_to_gtk(text).value_or("?"), gtk) << text;
    // An unknown modifier and an unknown key both fail the whole text; neither is dropped.
    EXPECT_FALSE(shell::menu_accelerator_to_gtk("Hyper+K"));
    EXPECT_FALSE(shell::menu_accelerator_to_gtk("CmdOrCtrl+NoSuchKey"));
}

TEST(ShellMenus, TooltipUpdatesNeedARegisteredIcon) {
    // The state is new and has no icon. The test passes when both the direct update and the
    // guard's scope run through without one.
    auto state = std::make_shared<SharedState>();
    shell::update_tray_icon(*state, true); // nothing registered yet: nothing happens
    { shell::TraySyncGuard guard(state); }
    SUCCEED();
}

TEST(Hotkey, TextFormOfModifiersAndKey) {
    // Modifiers keep their order and repeats stay, as in "Alt+Alt+F5". A modifier name that is not
    // known, here "super", is left out of the text.
    const std::pair<GlobalHotkeyDef, const char*> cases[] = {
        {GlobalHotkeyDef::platform_default(), "Control+Command+Space"},
        {{"K", {"cmdOrCtrl", "shift"}}, "CommandOrControl+Shift+K"},
        {{"K", {}}, "K"},
        {{"K", {"ctrl", "super"}}, "Control+K"},
        {{"F5", {"alt", "alt"}}, "Alt+Alt+F5"},
    };
    for (const auto& [def, text] : cases) EXPECT_EQ(def.to_shortcut_string(), text);
}

// A missing setting, broken JSON, an absent key and a key given twice all give the default. Absent
// modifiers mean none, and unknown fields are ignored.
TEST(Hotkey, StoredSettingReadsOrFallsBackToTheDefault) {
    const auto fallback = GlobalHotkeyDef::platform_default();
    EXPECT_EQ(global_shortcut::hotkey_from_setting(std::nullopt), fallback);
    EXPECT_EQ(global_shortcut::hotkey_from_setting("not json"), fallback);
    EXPECT_EQ(global_shortcut::hotkey_from_setting(R"({"modifiers":["ctrl"]})"), fallback);
    EXPECT_EQ(global_shortcut::hotkey_from_setting(R"({"key":"K","key":"J"})"), fallback);
    EXPECT_EQ(global_shortcut::hotkey_from_setting(R"({"key":" "})"), (GlobalHotkeyDef{" ", {}}));
    EXPECT_EQ(global_shortcut::hotkey_from_setting(R"({"key":"K","modifiers":["shift"],"extra":1})"),
              (GlobalHotkeyDef{"K", {"shift"}}));
    // An empty modifier list is left out when written, which the reader above accepts as no
    // modifiers.
    EXPECT_EQ((GlobalHotkeyDef{" ", {}}).to_json().dump(), R"({"key":" "})");
    EXPECT_EQ(fallback.to_json().dump(), R"({"key":" ","modifiers":["ctrl","meta"]})");
}

TEST(Hotkey, TextFormParsesIntoX11Accelerators) {
    // Command becomes Super while CommandOrControl becomes Control, and letter keys turn to lower
    // case.
    const std::pair<const char*, const char*> cases[] = {
        {"Control+Command+Space", "<Control><Super>space"},
        {"CommandOrControl+Shift+K", "<Control><Shift>k"},
        {"K", "k"},
        {"Alt+F5", "<Alt>F5"},
    };
    for (const auto& [text, accel] : cases) EXPECT_EQ(shell::shortcut_to_accelerator(text).value_or("?"), accel);
    // Unlike a menu accelerator, an empty shortcut is an error here, as is one that ends after its
    // plus.
    for (const char* bad : {"Control+Nope", "Control+", "Hyper+K", ""})
        EXPECT_FALSE(shell::shortcut_to_accelerator(bad)) << bad;
}

TEST(Hotkey, AnUnparsableShortcutFailsBeforeTouchingTheRegistration) {
    global_shortcut::GlobalHotkeyState state;
    auto failed = global_shortcut::register_show_window_hotkey(state, {"Nope", {"ctrl", "meta"}}, [] {});
    ASSERT_FALSE(failed);
    // The message names the keys as this desktop does.
    EXPECT_TRUE(failed.error().starts_with("Failed to parse shortcut 'Ctrl+Super+Nope': ")) << failed.error();
    // A failed registration must leave the state without a current hotkey.
    EXPECT_FALSE(state.current());
}

TEST(WindowState, SavedEntriesRoundTripAndBadOnesAreIgnored) {
    // The values are given by position. Maximized and visible differ, so a mix-up of the two would
    // show.
    shell::WindowState state{1024, 700, 40, 30, true, false, true, false};
    // Storing "main" must keep the "other" entry that is already in the text, which is checked
    // below.
    std::string text = shell::store_window_state(R"({"other":{"width":5,"height":5}})", "main", state);
    auto back = shell::parse_window_state(text, "main");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 1024);
    EXPECT_EQ(back->height, 700);
    EXPECT_EQ(back->x, 40);
    EXPECT_EQ(back->y, 30);
    EXPECT_TRUE(back->maximized);
    EXPECT_FALSE(back->visible);
    EXPECT_TRUE(shell::parse_window_state(text, "other"));
    // A zero width, an entry that is not an object and a text without "main" are refused just like
    // broken JSON.
    for (const char* bad : {"", "garbage", R"({"main":{"width":0,"height":600}})", R"({"main":[]})", R"({"x":{}})"})
        EXPECT_FALSE(shell::parse_window_state(bad, "main")) << bad;
    // Only the size is needed: an entry without a position is still read, with x left unset.
    EXPECT_FALSE(shell::parse_window_state(R"({"main":{"width":800,"height":600}})", "main")->x);
}
