#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "shell/app_actions.hpp"
#include "shell/menu_bar.hpp"

namespace quillmoor {
class SharedState;
}

namespace quillmoor::shell {

// The five submenus of the application menu, in order.
std::vector<shell::Submenu> application_menu();
// The menu-bar icon's menu: show, sync_now, tray_settings, a separator, quit.
std::vector<shell::MenuEntry> tray_menu();

// The event an application-menu or tray item id is forwarded as, if any.
std::optional<std::string_view> menu_event_for(std::string_view id);

// The application menu's handler: forwards events, closes the window "main"
// on "close_window", ends the process on "quit", ignores other ids.
void on_menu_event(AppActions& app, std::string_view id);
// The menu-bar menu's handler: "show", "tray_settings", "sync_now", "quit".
void on_tray_menu_event(AppActions& app, std::string_view id);

// The show-window hotkey's action: unminimize, show, focus; never hides.
void on_show_window_hotkey(AppActions& app);

// Sets the registered menu-bar icon's tooltip to "Quillmoor - Syncing..." or
// "Quillmoor"; nothing when no icon is registered yet. Any thread.
void update_tray_icon(SharedState& state, bool syncing);

// Held by a synchronisation run; its release resets the tooltip to "Quillmoor".
class TraySyncGuard {
public:
    explicit TraySyncGuard(std::shared_ptr<SharedState> state) : m_state(std::move(state)) {}
    ~TraySyncGuard();
    TraySyncGuard(const TraySyncGuard&) = delete;
    TraySyncGuard& operator=(const TraySyncGuard&) = delete;

private:
    std::shared_ptr<SharedState> m_state;
};

} // namespace quillmoor::shell
