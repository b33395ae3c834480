#include "commands/file_ids.hpp"

#include <string>
#include <vector>

#include "commands/command_registry.hpp"
#include "persistence/db/database.hpp"
#include "persistence/files/lookups.hpp"

namespace quillmoor::commands {

void register_file_id_commands(CommandRegistry& registry) {
    // Synchronous: one indexed read, and the interface needs the ids before it
    // goes on with the operation it is preparing.
    registry.add_sync("get_file_ids_by_paths_cmd", [](const CommandCall& call) -> CommandOutput {
        auto paths = TRY(call.arg<std::vector<std::string>>("paths"));
        auto db = TRY(call.state<persistence::store::Database>("db"));
        auto found = TRY(persistence::files::get_file_ids_by_paths(*db, paths));
        return nlohmann::ordered_json(found);
    });
}

} // namespace quillmoor::commands
