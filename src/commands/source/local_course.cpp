#include "commands/source/local_course.hpp"

#include <exception>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "commands/source/run_wait.hpp"
#include "commands/source/watches.hpp"
#include "indexer/source_sync/index_run.hpp"
#include "indexer/source_sync/progress_events.hpp"
#include "indexer/task_manager.hpp"
#include "maintenance/deferred_migrations.hpp"
#include "persistence/sources/sources.hpp"
#include "persistence/sources/write.hpp"
#include "support/events.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"

namespace quillmoor::commands::source {

namespace {

namespace sync = indexer::source_sync;
using models::source::SyncStatus;
using RunResult = std::expected<std::uint64_t, std::string>;

// A first index inserts without looking; it reconciles instead when rows of
// the source are there already, left by a run it superseded (a start-up
// refresh that listed the source as it was being added).
sync::IndexMode mode_of(CourseKind kind, bool has_rows) {
    return kind == CourseKind::FirstIndex && !has_rows ? sync::IndexMode::FirstIndex : sync::IndexMode::Refresh;
}

const char* failure_log_text(CourseKind kind) {
    switch (kind) {
    case CourseKind::Refresh: return "Background refresh failed for source {}: {}";
    case CourseKind::FullResync: return "Background resync failed for source {}: {}";
    case CourseKind::StartupRefresh: return "Startup refresh failed for source {}: {}";
    default: return "Background indexing failed for source {}: {}";
    }
}

// A source that is gone or being removed is not walked again: its rows are
// on their way out.
bool source_is_going(const persistence::store::Database& db, std::int64_t source_id) {
    auto source = persistence::sources::get_source(db, source_id);
    if (!source) return false;
    return !*source || (*source)->sync_status == SyncStatus::Removing;
}

std::uint64_t stored_count(const persistence::store::Database& db, std::int64_t source_id) {
    auto count = persistence::sources::cached_file_count(db, source_id);
    return count && *count > 0 ? static_cast<std::uint64_t>(*count) : 0;
}

void emit_closing_progress(const SourceWork& work, std::int64_t source_id, std::optional<std::string> error) {
    auto progress = sync::progress_of(source_id, stored_count(work.db, source_id));
    progress.is_complete = true;
    progress.error = std::move(error);
    sync::emit_progress(*work.emitter, progress);
}

// What the walk starts from, read once the runs before it have ended.
struct Preparation {
    bool walk = false;
    bool has_rows = false;
};

// The index run itself; an exception from it ends the run like a failure.
asio::awaitable<RunResult> index_once(const SourceWork& work, const CourseRequest& request,
                                      const indexer::task_manager::CancellationToken& token, bool has_rows) {
    sync::IndexServices services{
        work.emitter, work.db, &work.runtime->blocking_pool(), token.as_check(), work.directory_hook, work.claims, {}};
    sync::IndexRequest index{request.source_id, request.root_path, request.ignore_patterns,
                             mode_of(request.kind, has_rows)};
    try {
        auto running = sync::index_source(std::move(services), std::move(index));
        co_return co_await std::move(running);
    } catch (const std::exception& e) {
        co_return RunResult(std::unexpected(fmt::format("Indexing stopped abnormally: {}", e.what())));
    }
}

// A source whose volume is not connected keeps its rows and says so until a
// later run finds the volume back.
SyncStatus status_after_failure(const std::string& error) {
    return error.starts_with(sync::VOLUME_NOT_CONNECTED) ? SyncStatus::Unavailable : SyncStatus::Error;
}

void clear_unavailable(const persistence::store::Database& db, std::int64_t source_id) {
    auto source = persistence::sources::get_source(db, source_id);
    if (source && *source && (*source)->sync_status == SyncStatus::Unavailable)
        (void)persistence::sources::update_source_sync_status(db, source_id, SyncStatus::Idle, std::nullopt);
}

// A cancelled run that a newer run of the source replaced says nothing more:
// the source is not done, and the newer run's events carry on to its end.
// Only a run that nothing replaces closes the interface's progress.
CourseOutcome finish(const SourceWork& work, const CourseRequest& request, const RunResult& result,
                     const indexer::task_manager::RunLease& lease) {
    auto id = request.source_id;
    if (result) {
        clear_unavailable(work.db, id);
        watch_source_folder(work, id, request.root_path, request.ignore_patterns);
        return CourseOutcome::Succeeded;
    }
    if (result.error() == sync::CANCELLED) {
        if (!work.tasks->later_run_alive(lease)) emit_closing_progress(work, id, std::nullopt);
        return CourseOutcome::Cancelled;
    }
    (void)persistence::sources::update_source_sync_status(work.db, id, status_after_failure(result.error()),
                                                          std::nullopt);
    emit_closing_progress(work, id, result.error());
    return CourseOutcome::Failed;
}

// Before the walk: a start-up refresh clears an "error" status as it
// starts; no walk when the source is gone or on its way out.
Preparation prepare_run(const SourceWork& work, const CourseRequest& request) {
    if (request.kind == CourseKind::StartupRefresh)
        (void)persistence::sources::update_source_sync_status(work.db, request.source_id, SyncStatus::Idle,
                                                              std::nullopt);
    return {!source_is_going(work.db, request.source_id), stored_count(work.db, request.source_id) > 0};
}

} // namespace

// The course runs on the async runtime; its catalogue and disk steps (the
// status writes, the count, the new watch) run on the blocking pool.
asio::awaitable<CourseOutcome> run_local_course(SourceWork work, CourseRequest request) {
    auto id = request.source_id;
    auto lease = work.tasks->begin_run(id);
    auto token = work.tasks->start_task(id);

    // One run of a source at a time: the one this supersedes winds down first.
    auto waiting = wait_for_earlier_runs(*work.tasks, lease);
    co_await std::move(waiting);
    auto prepare = [&work, &request] { return prepare_run(work, request); };
    auto preparing = work.runtime->run_blocking(std::move(prepare));
    Preparation prepared = co_await std::move(preparing);

    RunResult result = std::unexpected(std::string(sync::CANCELLED));
    if (prepared.walk && !token.is_cancelled()) {
        auto indexing = index_once(work, request, token, prepared.has_rows);
        result = co_await std::move(indexing);
    }
    if (!result && result.error() != sync::CANCELLED)
        support::log::get(LOG_TARGET)->error(fmt::runtime(failure_log_text(request.kind)), id, result.error());

    work.tasks->complete_task(id, token);
    auto close = [&work, &request, &result, &lease] {
        events::emit_source_count(*work.emitter, work.db, request.source_id);
        auto outcome = finish(work, request, result, lease);
        // The run's rows join the name search index once the run has said it is done.
        if (outcome == CourseOutcome::Succeeded)
            persistence::deferred::start_name_index_catch_up(*work.runtime, work.db);
        return outcome;
    };
    auto closing = work.runtime->run_blocking(std::move(close));
    co_return co_await std::move(closing);
}

void spawn_local_course(SourceWork work, CourseRequest request) {
    auto executor = work.runtime->executor();
    asio::co_spawn(executor, run_local_course(std::move(work), std::move(request)), asio::detached);
}

} // namespace quillmoor::commands::source
