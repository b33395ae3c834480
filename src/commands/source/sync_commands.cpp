// "sync_source" and "cancel_sync": start a remote source's synchronisation
// at once, outside the background schedule, and stop a running one.
//
// Cloud accounts take the cloud course, network shares the network course.

#include "commands/command_registry.hpp"
#include "commands/source/cloud_course.hpp"
#include "commands/source/network_branches.hpp"
#include "commands/source/network_course.hpp"
#include "commands/source/source_commands.hpp"
#include "commands/source/source_work.hpp"
#include "persistence/sources/sources.hpp"
#include "persistence/sources/sync_claim.hpp"
#include "persistence/sources/write.hpp"
#include "support/events.hpp"

namespace quillmoor::commands::source {

namespace {

namespace sources = persistence::sources;
using models::source::Source;
using models::source::SyncStatus;

// The claim is one statement: of two starts of one source only one passes.
std::expected<void, std::string> cloud_sync_course(const CommandCall& call, const Source& source) {
    auto work = TRY(cloud_work(call));
    auto token = TRY(claim_cloud_sync(work, source.id));
    spawn_cloud_course(std::move(work), CloudTask::OnDemand, source, token);
    return {};
}

CommandOutput sync_source(const CommandCall& call) {
    auto id = TRY(source_id_arg(call, "id"));
    auto db = *TRY(call.state<persistence::store::Database>("db"));
    auto source = TRY(stored_source(db, id));
    if (source.local()) return std::unexpected("Cannot sync a local source");
    if (source.cloud())
        TRY(cloud_sync_course(call, source));
    else
        TRY(start_network_course(call, source, CourseKind::Refresh));
    return nullptr;
}

// Never fails: a source that cannot be read is simply not cancelled.
CommandOutput cancel_sync(const CommandCall& call) {
    auto id = TRY(source_id_arg(call, "id"));
    auto cancellation = TRY(call.state<cloud::sync::SyncCancellation>("syncCancellation"));
    if (cancellation->cancel(id)) return true;
    auto db = *TRY(call.state<persistence::store::Database>("db"));
    auto emitter = TRY(call.state<events::EventEmitter>("app"));
    auto source = sources::get_source(db, id);
    if (!source || !*source || (*source)->sync_status != SyncStatus::Syncing) return false;
    // Left "syncing" by a run that is gone (a quit during it).
    (void)sources::record_sync_outcome(db, id, SyncStatus::Idle, std::nullopt);
    (void)emitter->emit(CLOUD_SYNC_CANCELLED, nlohmann::ordered_json{{"sourceId", id}});
    return true;
}

} // namespace

void register_sync_commands(CommandRegistry& registry) {
    registry.add_catalogue("sync_source", sync_source);
    registry.add_catalogue("cancel_sync", cancel_sync);
}

} // namespace quillmoor::commands::source
