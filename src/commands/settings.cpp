/*
 * Registers the preference commands by calling each settings group's own function in turn; a new
 * group needs its call added here to be registered along with the rest.
 */
#include "commands/settings.hpp"

#include "commands/settings_parts.hpp"

namespace quillmoor::commands {

void register_settings_commands(CommandRegistry& registry) {
    settings::register_switch_commands(registry);
    settings::register_appearance_commands(registry);
    settings::register_layout_commands(registry);
    settings::register_keybinding_commands(registry);
    settings::register_hotkey_commands(registry);
    settings::register_sync_interval_commands(registry);
    settings::register_startup_location_commands(registry);
    settings::register_tab_session_commands(registry);
    settings::register_mcp_switch_commands(registry);
}

} // namespace quillmoor::commands
