#include "commands/search_query.hpp"

#include "commands/command_registry.hpp"
#include "persistence/scopes/boolean/validity.hpp"

namespace quillmoor::commands {

void register_search_query_commands(CommandRegistry& registry) {
    // Synchronous: it runs on the main thread, which the parser's limits keep cheap.
    registry.add_sync("validate_search_query", [](const CommandCall& call) -> CommandOutput {
        auto query = TRY(call.arg<std::string>("query"));
        return nlohmann::ordered_json(search::boolean::validity::validity_of(search::boolean::parse(query)));
    });
}

} // namespace quillmoor::commands
