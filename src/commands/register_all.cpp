#include "commands/register_all.hpp"

#include "command_registry.hpp"
#include "commands/search_query.hpp"

namespace quillmoor::commands {

void register_all_commands(CommandRegistry& registry) {
    register_shell_commands(registry);
    register_search_query_commands(registry);
}

} // namespace quillmoor::commands
