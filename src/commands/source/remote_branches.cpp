/*
 * Words the refusals for remote sources from the source's status and kind alone; nothing is
 * started or stored.
 */
#include "commands/source/remote_branches.hpp"

#include <fmt/format.h>

namespace quillmoor::commands::source {

std::string remote_sync_refusal(const models::source::Source& source) {
    // Tested before the kind, so a syncing share gets this answer and not the protocol failure.
    if (source.sync_status == models::source::SyncStatus::Syncing) return SYNC_ALREADY_IN_PROGRESS;
    if (const auto* share = source.network()) return fmt::format("Unknown network protocol: {}", share->protocol);
    return "Cloud synchronisation is not available in this version";
}

std::string remote_removal_refusal(const models::source::Source& source) {
    return fmt::format("Removing {} sources is not available in this version", source.type());
}

} // namespace quillmoor::commands::source
