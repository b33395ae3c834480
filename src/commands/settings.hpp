#pragma once

namespace quillmoor {
class CommandRegistry;
}

namespace quillmoor::commands {

// Adds every preference command: the behaviour switches, appearance, layout
// defaults, key bindings, the global hotkey, the sync interval, the start-up
// location and onboarding state, and the tab session and pane state.
// They take "db", and the setters that broadcast the event sink "app"; the
// hotkey setters also "hotkeyRegistrar" and the sync-interval setter "intervalTx".
void register_settings_commands(CommandRegistry& registry);

} // namespace quillmoor::commands
