// "update_source_ignore_patterns": stores the new patterns and brings the
// source's rows in line with them in the background.
//
// A local source is reconciled with a walk under the new patterns rather
// than emptied and indexed afresh: rows the new patterns keep keep their ids,
// and with them their tags and colour labels, whatever happens to the run
// (cancelled, failed, the application quit); only rows the new patterns
// exclude are swept, and their assignments go with them. A cloud source is
// reconciled the same way, by a complete listing under the new patterns.

#include "commands/command_registry.hpp"
#include "commands/source/cloud_branches.hpp"
#include "commands/source/local_course.hpp"
#include "commands/source/network_branches.hpp"
#include "commands/source/source_commands.hpp"
#include "commands/source/watches.hpp"
#include "indexer/task_manager.hpp"
#include "persistence/sources/sources.hpp"
#include "persistence/sources/write.hpp"

namespace quillmoor::commands::source {

namespace {

namespace sources = persistence::sources;

// A run already under way takes the new patterns on when it ends (its
// course lists the source again under them), so it is no refusal.
std::expected<void, std::string> unless_running(std::expected<void, std::string> started) {
    if (!started && started.error() == SYNC_ALREADY_IN_PROGRESS) return {};
    return started;
}

// The new patterns stay stored whatever happens after this step.
CommandOutput update_source_ignore_patterns(const CommandCall& call) {
    auto id = TRY(source_id_arg(call, "id"));
    auto patterns = TRY(call.arg<std::vector<std::string>>("patterns"));
    auto work = TRY(source_work(call));
    TRY(sources::update_source_ignore_patterns(work.db, id, patterns));
    auto source = TRY(stored_source(work.db, id));
    if (source.network()) {
        TRY(unless_running(start_network_course(call, source, CourseKind::IgnoreChange)));
        return nlohmann::ordered_json(TRY(stored_source(work.db, id)));
    }
    if (source.cloud()) {
        TRY(unless_running(start_cloud_sync(TRY(cloud_work(call)), source, CloudTask::IgnoreChange)));
        return nlohmann::ordered_json(TRY(stored_source(work.db, id)));
    }
    work.tasks->cancel_task(id);
    unwatch_source_folder(work, id);
    spawn_local_course(work, {CourseKind::IgnoreChange, id, source.local()->path, patterns});
    return nlohmann::ordered_json(TRY(stored_source(work.db, id)));
}

} // namespace

void register_ignore_pattern_commands(CommandRegistry& registry) {
    registry.add_catalogue("update_source_ignore_patterns", update_source_ignore_patterns);
}

} // namespace quillmoor::commands::source
