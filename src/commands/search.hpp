#pragma once

namespace quillmoor {
class CommandRegistry;
}

namespace quillmoor::commands {

// Adds "content_search", "register_search_source", "remove_search_source" and "search_health".
void register_search_commands(CommandRegistry& registry);

} // namespace quillmoor::commands
