/*
 * Builds the command table by passing one registry through the registration function of each area.
 * Nothing is executed here beyond adding entries, and the functions exchange nothing with each
 * other in this code. An area that is not called from here has no commands in the table this
 * function fills.
 */
#include "commands/register_all.hpp"

#include "commands/archives.hpp"
#include "commands/bundles.hpp"
#include "commands/cloud_links.hpp"
#include "commands/color_labels.hpp"
#include "commands/command_registry.hpp"
#include "commands/compaction.hpp"
#include "commands/file.hpp"
#include "commands/file_access.hpp"
#include "commands/file_changes.hpp"
#include "commands/file_ids.hpp"
#include "commands/file_operations/register.hpp"
#include "commands/network/network_commands.hpp"
#include "commands/office.hpp"
#include "commands/preview.hpp"
#include "commands/scope.hpp"
#include "commands/search.hpp"
#include "commands/search_query.hpp"
#include "commands/settings.hpp"
#include "commands/source/source_commands.hpp"
#include "commands/tags.hpp"
#include "commands/updater.hpp"

namespace quillmoor::commands {

void register_all_commands(CommandRegistry& registry) {
    register_shell_commands(registry);
    register_search_query_commands(registry);
    register_search_commands(registry);
    register_tag_commands(registry);
    register_file_id_commands(registry);
    register_color_label_commands(registry);
    register_file_commands(registry);
    register_file_change_commands(registry);
    register_scope_commands(registry);
    register_settings_commands(registry);
    register_compaction_commands(registry);
    file_operations::register_file_operation_commands(registry);
    register_archive_commands(registry);
    register_file_access_commands(registry);
    register_cloud_link_commands(registry);
    register_bundle_commands(registry);
    // Also brings in "download_cloud_file_for_preview", whose handler is defined apart from the
    // other preview commands.
    register_preview_commands(registry);
    register_office_commands(registry);
    source::register_source_commands(registry);
    register_updater_commands(registry);
    // Adds the share commands through three further functions, so a new group of share commands
    // belongs in register_network_commands and not in this list.
    network::register_network_commands(registry);
}

} // namespace quillmoor::commands
