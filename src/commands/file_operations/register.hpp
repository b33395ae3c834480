#pragma once

namespace quillmoor {
class CommandRegistry;
}

namespace quillmoor::commands::file_operations {

// The file and folder operation commands, batch rename with undo and
// presets, and the operation placeholders ("resolve_conflicts",
// "cancel_operation"). They need the shared "db", "app" and "lock".
void register_file_operation_commands(CommandRegistry& registry);

} // namespace quillmoor::commands::file_operations
