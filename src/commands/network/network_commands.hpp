#pragma once

// The share commands: adding a share as a source, testing settings,
// describing the protocols, and making or deleting a folder on a share.

namespace quillmoor {
class CommandRegistry;
}

namespace quillmoor::commands::network {

// Every log line of the share commands goes here.
inline constexpr const char* LOG_TARGET = "quillmoor_lib::commands::network";

void register_network_commands(CommandRegistry& registry);

// The parts, one file each.
void register_add_network_source(CommandRegistry& registry);
void register_connection_commands(CommandRegistry& registry);
void register_share_folder_commands(CommandRegistry& registry);

} // namespace quillmoor::commands::network
