/*
 * Swaps the show-window shortcut in two steps, check and then replace, and puts the accelerator
 * text into either error.
 */
#include "commands/hotkey_registrar.hpp"

#include <fmt/format.h>

namespace quillmoor::global_shortcut {

std::expected<void, std::string> apply_show_window_shortcut(GlobalShortcutRegistrar& registrar,
                                                            std::string_view accelerator) {
    // Must come before replace, so text the parser refuses never disturbs the shortcut in use.
    if (auto parsed = registrar.check(accelerator); !parsed)
        return std::unexpected(fmt::format("Failed to parse shortcut '{}': {}", accelerator, parsed.error()));
    if (auto registered = registrar.replace(accelerator); !registered)
        return std::unexpected(fmt::format("Failed to register shortcut '{}': {}", accelerator, registered.error()));
    return {};
}

} // namespace quillmoor::global_shortcut
