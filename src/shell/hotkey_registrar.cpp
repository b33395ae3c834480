/*
 * Connects the hotkey preference to the shared rebind: checking only parses the text, while
 * replacing moves the real grab.
 */
#include "shell/hotkey_registrar.hpp"

#include "shell/hotkey_keys.hpp"

namespace quillmoor::shell {

std::expected<void, std::string> ShellShortcutRegistrar::check(std::string_view accelerator) {
    auto parsed = shell::shortcut_to_accelerator(accelerator);
    if (!parsed) return std::unexpected(parsed.error());
    return {};
}

// The failure's stage is dropped and only its cause returned, whether parsing or grabbing failed.
std::expected<void, std::string> ShellShortcutRegistrar::replace(std::string_view accelerator) {
    auto done = global_shortcut::rebind_show_window_shortcut(*m_state, std::string(accelerator), m_show_window);
    if (!done) return std::unexpected(done.error().cause);
    return {};
}

} // namespace quillmoor::shell
