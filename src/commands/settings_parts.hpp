/*
 * Lets a caller add preference commands to a registry group by group without seeing their
 * handlers. CommandRegistry is only declared here, which is enough for reference parameters; code
 * that calls its methods needs the full definition.
 */
#pragma once

// The preference commands, one registration per group; settings.cpp adds them all.

namespace quillmoor {
class CommandRegistry;
}

namespace quillmoor::commands::settings {

void register_switch_commands(CommandRegistry& registry);
void register_appearance_commands(CommandRegistry& registry);
void register_layout_commands(CommandRegistry& registry);
void register_keybinding_commands(CommandRegistry& registry);
void register_hotkey_commands(CommandRegistry& registry);
void register_sync_interval_commands(CommandRegistry& registry);
void register_startup_location_commands(CommandRegistry& registry);
void register_tab_session_commands(CommandRegistry& registry);
void register_mcp_switch_commands(CommandRegistry& registry);

} // namespace quillmoor::commands::settings
