#pragma once

namespace quillmoor {
class CommandRegistry;
}

namespace quillmoor::commands {

// Adds "validate_search_query", which judges a name query as the user types it.
void register_search_query_commands(CommandRegistry& registry);

} // namespace quillmoor::commands
