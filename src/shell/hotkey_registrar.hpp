#pragma once

#include <functional>
#include <memory>

#include "shell/hotkey.hpp"
#include "commands/hotkey_registrar.hpp"

namespace quillmoor::shell {

// The hotkey preference's view of the desktop's show-window shortcut: it
// shares the state start-up registered through, so both know the current grab.
class ShellShortcutRegistrar final : public global_shortcut::GlobalShortcutRegistrar {
public:
    ShellShortcutRegistrar(std::shared_ptr<global_shortcut::GlobalHotkeyState> state, std::function<void()> show_window)
        : m_state(std::move(state)), m_show_window(std::move(show_window)) {}

    std::expected<void, std::string> check(std::string_view accelerator) override;
    std::expected<void, std::string> replace(std::string_view accelerator) override;

private:
    std::shared_ptr<global_shortcut::GlobalHotkeyState> m_state;
    std::function<void()> m_show_window;
};

} // namespace quillmoor::shell
