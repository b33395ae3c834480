#pragma once

// Commands that take no arguments and answer one read of the catalogue.

#include <string>
#include <utility>

#include "commands/answer.hpp"
#include "commands/command_registry.hpp"
#include "persistence/db/database.hpp"

namespace quillmoor::commands {

// Registers `name` to answer `read(connection)` on a pooled connection; the
// body runs on the blocking pool like every catalogue command.
template <class Read> void add_catalogue_read(CommandRegistry& registry, std::string name, Read read) {
    registry.add_catalogue(std::move(name), SyncCommand([read](const CommandCall& call) -> CommandOutput {
                               auto db = call.state<persistence::store::Database>("db");
                               if (!db) return std::unexpected(db.error());
                               return answer((*db)->with_connection(read));
                           }));
}

} // namespace quillmoor::commands
