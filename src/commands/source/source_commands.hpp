#pragma once

// The commands through which the interface checks, adds, lists, renames,
// refreshes, resynchronises, re-patterns and removes sources, and the
// start-up synchronisation of local sources, the on-demand synchronisation
// of remote ones, and the connection, sign-in repair and folder listing of
// cloud accounts.

namespace quillmoor {
class CommandRegistry;
}

namespace quillmoor::commands::source {

void register_source_commands(CommandRegistry& registry);

// The parts, one file each.
void register_add_commands(CommandRegistry& registry);
void register_list_commands(CommandRegistry& registry);
void register_refresh_commands(CommandRegistry& registry);
void register_ignore_pattern_commands(CommandRegistry& registry);
void register_removal_commands(CommandRegistry& registry);
void register_startup_sync_commands(CommandRegistry& registry);
void register_cloud_account_commands(CommandRegistry& registry);
void register_cloud_folder_commands(CommandRegistry& registry);
void register_sync_commands(CommandRegistry& registry);

} // namespace quillmoor::commands::source
