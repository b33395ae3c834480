#pragma once

namespace quillmoor {
class CommandRegistry;
}

namespace quillmoor::commands {

// Adds "get_file_ids_by_paths_cmd", which answers the catalogue rows of a list of paths.
void register_file_id_commands(CommandRegistry& registry);

} // namespace quillmoor::commands
