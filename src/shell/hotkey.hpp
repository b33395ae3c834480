#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "models/global_hotkey.hpp"

namespace quillmoor::global_shortcut {

// The shortcut registered for showing the window, if any, behind a mutex
// that also keeps two registrations from interleaving.
class GlobalHotkeyState {
public:
    std::optional<std::string> current() const;

private:
    friend std::expected<void, struct ShortcutFailure> rebind_show_window_shortcut(GlobalHotkeyState&,
                                                                                  const std::string&,
                                                                                  std::function<void()>);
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
