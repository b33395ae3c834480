#pragma once

namespace quillmoor {
class CommandRegistry;
}

namespace quillmoor::commands {

// "check_for_updates" and "install_update".
void register_updater_commands(CommandRegistry& registry);

} // namespace quillmoor::commands
