/*
 * Defines the contents of the application and tray menus and what their ids do. A chosen id
 * reaches on_menu_event() or on_tray_menu_event(), which either calls AppActions directly or emits
 * an event for the page, with MENU_EVENTS mapping application ids to event names. The tray tooltip
 * is handled here too: update_tray_icon() sets it and TraySyncGuard puts it back.
 */
#include "shell/menus.hpp"

#include <array>
#include <utility>

#include "commands/command_registry.hpp"
#include "shell/tray_icon.hpp"

namespace quillmoor::shell {

using shell::MenuEntry;
using shell::MenuEntryKind;

namespace {

MenuEntry item(const char* id, const char* label, const char* accelerator = "") {
    return {MenuEntryKind::Item, id, label, accelerator};
}
MenuEntry predefined(const char* id) { return shell::predefined_entry(id); }
MenuEntry separator() { return {MenuEntryKind::Separator, "", "", ""}; }

// "quit", "close_window" and "show" are absent because the handlers match them by name, and "redo"
// because the menu layer never reports it. The array's size must follow the number of rows: a
// larger one would add rows with empty ids.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> MENU_EVENTS{{
    {"about", "open-about"},
    {"settings", "open-preferences"},
    {"help", "open-help"},
    {"whats_new", "open-whats-new"},
    {"welcome_tour", "open-welcome"},
    {"walkthrough", "open-walkthrough"},
    {"toggle_preview_pane", "toggle-preview-pane"},
    {"edit_cut", "edit-cut"},
    {"edit_copy", "edit-copy"},
    {"edit_paste", "edit-paste"},
    {"edit_select_all", "edit-select-all"},
    {"undo", "edit-undo"},
    {"tray_settings", "open-preferences"},
    {"sync_now", "trigger-sync"},
}};

void show_and_focus(AppActions& app) {
    app.show_main_window();
    app.focus_main_window();
}

} // namespace

// Services and Hide Others have no counterpart on this desktop and are left out.
std::vector<shell::Submenu> application_menu() {
    // An ordinary item needs its id in MENU_EVENTS or a branch in on_menu_event(); without either,
    // choosing it does nothing.
    return {
        {"Quillmoor",
         {item("about", "About Quillmoor"), separator(), item("settings", "Settings...", "CmdOrCtrl+,"), separator(),
          predefined("hide"), separator(), predefined("quit")}},
        // Ctrl+W belongs to the page's Close Tab, as on other Linux programs with tabs.
        {"File", {item("close_window", "Close Window", "CmdOrCtrl+Shift+W")}},
        {"Edit",
         {predefined("undo"), predefined("redo"), separator(), item("edit_cut", "Cut", "CmdOrCtrl+X"),
          item("edit_copy", "Copy", "CmdOrCtrl+C"), item("edit_paste", "Paste", "CmdOrCtrl+V"), separator(),
          item("edit_select_all", "Select All", "CmdOrCtrl+A")}},
        {"View", {item("toggle_preview_pane", "Toggle Preview Pane", "CmdOrCtrl+Shift+P")}},
        {"Help",
         {item("help", "Help", "F1"), item("whats_new", "What's New"), item("welcome_tour", "Show Welcome Tour"),
          item("walkthrough", "Show App Walkthrough")}},
    };
}

std::vector<MenuEntry> tray_menu() {
    // "quit" is an ordinary item here, unlike in the application menu: popup items have no window
    // or web view to act on, and the id is reported all the same.
    return {item("show", "Show Window"), item("sync_now", "Sync Now"), item("tray_settings", "Settings..."),
            separator(), item("quit", "Quit")};
}

std::optional<std::string_view> menu_event_for(std::string_view id) {
    // The returned view points into a string literal, so it stays valid after the call.
    for (const auto& [menu_id, event] : MENU_EVENTS)
        if (menu_id == id) return event;
    return std::nullopt;
}

void on_menu_event(AppActions& app, std::string_view id) {
    if (id == "close_window") return app.close_main_window();
    if (id == "quit") return app.quit(0);
    // Both ids are in MENU_EVENTS, so without this line the lookup below would emit their events
    // from the application menu's handler as well.
    if (id == "tray_settings" || id == "sync_now") return; // the tray's own ids
    if (auto event = menu_event_for(id)) app.emit_event(*event);
}

void on_tray_menu_event(AppActions& app, std::string_view id) {
    if (id == "show") return show_and_focus(app);
    if (id == "tray_settings") {
        // The window comes up before the event, so the settings open in view. "sync_now" below
        // leaves the window as it is.
        show_and_focus(app);
        return app.emit_event("open-preferences");
    }
    if (id == "sync_now") return app.emit_event("trigger-sync");
    if (id == "quit") return app.quit(0);
}

void on_show_window_hotkey(AppActions& app) {
    app.unminimize_main_window();
    app.show_main_window();
    app.focus_main_window();
}

void update_tray_icon(SharedState& state, bool syncing) {
    auto icon = state.find<shell::TrayIcon>();
    // The icon is looked up on each call, so one registered later is picked up by the next update.
    if (!icon) return;
    icon->set_tooltip(syncing ? "Quillmoor - Syncing..." : "Quillmoor");
}

TraySyncGuard::~TraySyncGuard() {
    // Runs on every way out of the scope, early returns and exceptions included. The guard never
    // sets the syncing text itself, and one holding a null state does nothing.
    if (m_state) update_tray_icon(*m_state, false);
}

} // namespace quillmoor::shell
