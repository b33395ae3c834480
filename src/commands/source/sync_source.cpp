// "sync_source" and "cancel_sync": a synchronisation of a remote source
// started at once, outside the schedule, and its cancellation.

#include "commands/command_registry.hpp"
#include "commands/source/cloud_course.hpp"
#include "commands/source/remote_branches.hpp"
#include "commands/source/source_commands.hpp"
#include "commands/source/source_work.hpp"
#include "persistence/sources/sources.hpp"
#include "persistence/sources/sync_claim.hpp"
#include "support/events.hpp"

namespace quillmoor::commands::source {

namespace {

using models::source::SyncStatus;

// The claim is one statement: of two starts of one source only one passes.
CommandOutput sync_source(const CommandCall& call) {
    auto id = TRY(source_id_arg(call, "id"));
    auto work = TRY(cloud_work(call));
    auto source = TRY(stored_source(work.sync.db, id));
    if (source.local()) return std::unexpected("Cannot sync a local source");
    if (!source.cloud()) return std::unexpected(remote_sync_refusal(source));
    auto token = TRY(claim_cloud_sync(work, id));
    spawn_cloud_course(std::move(work), CloudTask::OnDemand, std::move(source), token);
    return nullptr;
}

// A running synchronisation is only signalled; its task reports the end.
// A "syncing" left with no run behind it (a quit mid-run) is cleared here.
CommandOutput cancel_sync(const CommandCall& call) {
    auto id = TRY(source_id_arg(call, "id"));
    auto work = TRY(cloud_work(call));
    if (work.cancellation->cancel(id)) return true;
    auto source = persistence::sources::get_source(work.sync.db, id);
    if (!source || !*source || (*source)->sync_status != SyncStatus::Syncing) return false;
    (void)persistence::sources::record_sync_outcome(work.sync.db, id, SyncStatus::Idle, std::nullopt);
    (void)work.sync.emitter->emit(cloud::sync::CLOUD_SYNC_CANCELLED, nlohmann::ordered_json{{"sourceId", id}});
    return true;
}

} // namespace

void register_sync_commands(CommandRegistry& registry) {
    registry.add_catalogue("sync_source", sync_source);
    registry.add_catalogue("cancel_sync", cancel_sync);
}

} // namespace quillmoor::commands::source
