/*
 * Registers the source commands by handing one registry to each part in turn; a new part must be
 * called here too, or its commands stay unregistered.
 */
#include "commands/source/source_commands.hpp"

namespace quillmoor::commands::source {

void register_source_commands(CommandRegistry& registry) {
    register_add_commands(registry);
    register_list_commands(registry);
    register_refresh_commands(registry);
    register_ignore_pattern_commands(registry);
    register_removal_commands(registry);
    register_startup_sync_commands(registry);
    register_cloud_account_commands(registry);
    register_cloud_folder_commands(registry);
    register_sync_commands(registry);
}

} // namespace quillmoor::commands::source
