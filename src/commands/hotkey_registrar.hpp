#pragma once

// What the hotkey preference needs from the shell's global-shortcut layer.
// The shell's implementation runs on the main loop and keeps the shortcut
// registered last; tests use a fake.

#include <expected>
#include <string>
#include <string_view>

namespace quillmoor::global_shortcut {

class GlobalShortcutRegistrar {
public:
    virtual ~GlobalShortcutRegistrar() = default;

    // Whether the platform's shortcut parser accepts the accelerator text;
    // the parser's description when it does not. Registers nothing.
    virtual std::expected<void, std::string> check(std::string_view accelerator) = 0;

    // Makes `accelerator` the show-window shortcut in place of the one
    // registered before, waiting for the main loop's answer. When the system
    // refuses it, the previous shortcut is registered again and stays
    // active; the answer is then the system's error text.
    virtual std::expected<void, std::string> replace(std::string_view accelerator) = 0;

    // Whether this session has a display global keys can be grabbed on (X11;
    // a Wayland session without XWayland has none).
    virtual bool can_grab() const = 0;
};

// Checks and registers a definition's accelerator text with the messages the
// interface shows: "Failed to parse shortcut '{}': {}" (nothing changes) or
// "Failed to register shortcut '{}': {}" (the previous one stays active).
std::expected<void, std::string> apply_show_window_shortcut(GlobalShortcutRegistrar& registrar,
                                                            std::string_view accelerator);

} // namespace quillmoor::global_shortcut
