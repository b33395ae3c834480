// "refresh_source" and "force_full_resync": a local source is cancelled,
// set idle and walked again in the background; a cloud source is claimed
// and synchronised (from its cursor, or from nothing for a resync); a
// network share is synchronised again (from nothing for a full
// resynchronisation). The command answers with the source as stored once
// the work has started.

#include "commands/command_registry.hpp"
#include "commands/source/cloud_branches.hpp"
#include "commands/source/local_course.hpp"
#include "commands/source/network_branches.hpp"
#include "commands/source/source_commands.hpp"
#include "indexer/task_manager.hpp"
#include "persistence/sources/sources.hpp"
#include "persistence/sources/write.hpp"

namespace quillmoor::commands::source {

namespace {

namespace sources = persistence::sources;
using models::source::Source;

// The local branch: the running task is cancelled, "idle" stored, the new
// run started. A failed status write starts nothing.
std::expected<void, std::string> start_local_refresh(const SourceWork& work, const Source& source, CourseKind kind) {
    work.tasks->cancel_task(source.id);
    TRY(sources::update_source_sync_status(work.db, source.id, models::source::SyncStatus::Idle, std::nullopt));
    spawn_local_course(work, {kind, source.id, source.local()->path, source.ignore_patterns});
    return {};
}

CommandOutput refresh_as(const CommandCall& call, CourseKind kind) {
    auto id = TRY(source_id_arg(call, "id"));
    auto work = TRY(source_work(call));
    auto source = TRY(stored_source(work.db, id));
    if (source.network())
        TRY(start_network_course(call, source, kind));
    else if (source.cloud())
        TRY(start_cloud_sync(TRY(cloud_work(call)), source,
                             kind == CourseKind::Refresh ? CloudTask::Refresh : CloudTask::FullResync));
    else
        TRY(start_local_refresh(work, source, kind));
    return nlohmann::ordered_json(TRY(stored_source(work.db, id)));
}

} // namespace

void register_refresh_commands(CommandRegistry& registry) {
    registry.add_catalogue("refresh_source",
                           [](const CommandCall& call) { return refresh_as(call, CourseKind::Refresh); });
    registry.add_catalogue("force_full_resync",
                           [](const CommandCall& call) { return refresh_as(call, CourseKind::FullResync); });
}

} // namespace quillmoor::commands::source
