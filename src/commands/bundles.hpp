#pragma once

// The name, icon and contents of application bundles, read from the disk.

namespace quillmoor {
class CommandRegistry;
}

namespace quillmoor::commands {

// Adds "get_bundle_info" and "browse_bundle_contents".
void register_bundle_commands(CommandRegistry& registry);

} // namespace quillmoor::commands
