#pragma once

namespace quillmoor {
class CommandRegistry;
}

namespace quillmoor::commands {

// Adds every command the interface may call to the table.
void register_all_commands(CommandRegistry& registry);

} // namespace quillmoor::commands
