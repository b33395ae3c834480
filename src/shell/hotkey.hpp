#pragma once

// The show-window hotkey: the X11 grab, the state of the current grab, its
// registration at start-up and the registrar the hotkey preference uses.

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/hotkey_registrar.hpp"
#include "models/global_hotkey.hpp"

namespace quillmoor::global_shortcut {

// The shortcut registered for showing the window, if any, behind a mutex
// that also keeps two registrations from interleaving.
class GlobalHotkeyState {
public:
    std::optional<std::string> current() const;

private:
    friend std::expected<void, struct ShortcutFailure>
    rebind_show_window_shortcut(GlobalHotkeyState&, const std::string&, std::function<void()>);
    mutable std::mutex m_mutex;
    std::optional<std::string> m_current;
};

// Why a shortcut could not be made the show-window shortcut.
struct ShortcutFailure {
    enum Stage { Parse, Register } stage;
    std::string cause;
};

// Makes the shortcut text ("Control+Super+Space") the show-window shortcut;
// when the system refuses it the previous one is bound again. Any thread.
std::expected<void, ShortcutFailure> rebind_show_window_shortcut(GlobalHotkeyState& state, const std::string& text,
                                                                 std::function<void()> show_window);

// Replaces the registered show-window shortcut with `def`; `show_window` runs
// on each press. Fails with "Failed to parse shortcut '{}': {}" (the old
// shortcut stays) or "Failed to register shortcut '{}': {}" (the previous one stays active).
// Any thread.
std::expected<void, std::string> register_show_window_hotkey(GlobalHotkeyState& state, const GlobalHotkeyDef& def,
                                                             std::function<void()> show_window);

} // namespace quillmoor::global_shortcut

namespace quillmoor::shell {

// Parses a shortcut's text form ("Control+Command+Space", "CommandOrControl+Shift+K")
// into the X11 accelerator keybinder grabs ("<Control><Super>space"). The
// error describes the fault.
std::expected<std::string, std::string> shortcut_to_accelerator(std::string_view shortcut);

// Grabs `accelerator` system-wide on X11; `on_press` runs on the main thread
// for every press. False when the grab is refused (another program holds it,
// or no X11 display). Main thread only.
bool bind_global_hotkey(const std::string& accelerator, std::function<void()> on_press);

// Releases a grab made by bind_global_hotkey. Main thread only.
void unbind_global_hotkey(const std::string& accelerator);

// Whether the display is an X11 one, where keys can be grabbed. Main thread only.
bool global_keys_grabbable();

// The hotkey preference's view of the desktop's show-window shortcut: it
// shares the state start-up registered through, so both know the current grab.
class ShellShortcutRegistrar final : public global_shortcut::GlobalShortcutRegistrar {
public:
    // `grabbable`: global_keys_grabbable() of the session, asked once on the main thread.
    ShellShortcutRegistrar(std::shared_ptr<global_shortcut::GlobalHotkeyState> state, std::function<void()> show_window,
                           bool grabbable)
        : m_state(std::move(state)), m_show_window(std::move(show_window)), m_grabbable(grabbable) {}

    std::expected<void, std::string> check(std::string_view accelerator) override;
    std::expected<void, std::string> replace(std::string_view accelerator) override;
    bool can_grab() const override { return m_grabbable; }

private:
    std::shared_ptr<global_shortcut::GlobalHotkeyState> m_state;
    std::function<void()> m_show_window;
    bool m_grabbable;
};

} // namespace quillmoor::shell
