/*
 * Runs one index of a source from start to end as a coroutine: check the root, write the files,
 * bring the folders in step, record the run, report it. Blocking work in the later phases goes
 * through run_step and is awaited, and each phase starts only if the one before succeeded. The run
 * context carries the request, services and root identity through the phases, while the written
 * tree hands the file count and directories from the files phase to the folder pass.
 */
#include "indexer/source_sync/index_run.hpp"

#include <chrono>

#include "indexer/source_sync/folder_tracking.hpp"
#include "indexer/source_sync/index_reads.hpp"
#include "indexer/source_sync/index_writes.hpp"
#include "indexer/source_sync/progress_events.hpp"
#include "indexer/source_sync/root_availability.hpp"
#include "indexer/source_sync/run_internals.hpp"
#include "persistence/sources/counts.hpp"
#include "platform/sys.hpp"
#include "platform/sys_files.hpp"
#include "platform/sys_space.hpp"
#include "support/events.hpp"

namespace quillmoor::indexer::source_sync {

namespace {

using Clock = std::chrono::steady_clock;
using RunResult = std::expected<std::uint64_t, std::string>;
using detail::RunContext;
using detail::WrittenTree;

// Examines the root following links, as the walk will, and notes which folder it is.
bool root_exists(RunContext& run) {
    auto status = platform::sys::file_status(run.request.root_path, platform::sys::Follow::Links);
    if (!status) return false;
    // Device and inode together identify the folder, even if another one later takes over its
    // path.
    run.root_device = status->st_dev;
    run.root_inode = status->st_ino;
    return true;
}

// An unreadable root counts as not empty: the walk reports it on its own.
bool root_is_empty(const std::string& root) {
    auto dir = platform::sys::open_directory(root, platform::sys::Follow::Links);
    if (!dir) return false;
    platform::sys::DirectoryReader reader(dir->get());
    auto first = reader.next();
    // True only when the read worked and gave no entry; a read error is not taken for an empty
    // folder. One read settles it, however large the folder is.
    return first && !*first;
}

std::uint64_t stored_file_total(const persistence::store::Database& db, std::int64_t source_id) {
    auto count = db.with_connection(
        [&](persistence::Connection& conn) { return persistence::counts::cached_count(conn, source_id); });
    // A failed read and a count of zero or less all become 0, which also keeps a negative number
    // from turning into a huge unsigned one.
    return count && *count > 0 ? static_cast<std::uint64_t>(*count) : 0;
}

std::string unavailable_message(RootAvailability availability) {
    auto why = availability == RootAvailability::OtherVolume
                   ? "the folder now lies on another volume than the one it was indexed on"
                   : "the folder is empty where it held files";
    return fmt::format("{}: {}. Its files, tags and labels are kept until it is back.", VOLUME_NOT_CONNECTED, why);
}

// A refresh walks only a root on the volume it was indexed on that still
// holds something; otherwise its sweep would delete every row of the source.
std::optional<std::string> refusal_to_refresh(const RunContext& run, const std::string& volume) {
    // A record that cannot be read is judged like one that was never made.
    auto recorded = persistence::files::read_root_volume(run.services.db, run.request.source_id);
    RootFacts facts{recorded ? *recorded : std::nullopt, volume, root_is_empty(run.request.root_path),
                    stored_file_total(run.services.db, run.request.source_id)};
    auto availability = judge_root(facts);
    if (availability == RootAvailability::Available) return std::nullopt;
    return unavailable_message(availability);
}

bool read_index_hidden(const persistence::store::Database& db) {
    auto hidden = db.with_connection([](persistence::Connection& conn) -> persistence::DbResult<bool> {
        return get_index_hidden_files_setting(conn);
    });
    // A failed read leaves hidden files out.
    return hidden && *hidden;
}

// Marks the progress as complete along with the error, so a listener sees the run end rather than
// wait for more.
void emit_refused(events::EventEmitter& emitter, std::int64_t source_id, std::string error) {
    auto progress = progress_of(source_id, 0);
    progress.is_complete = true;
    progress.error = std::move(error);
    emit_progress(emitter, progress);
}

// Measured on the steady clock, so a change of the system time cannot distort the duration.
std::int64_t elapsed_ms(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The folder pass: the diff, then (only when there is something to change)
// the tracking with its progress events.
asio::awaitable<std::expected<void, std::string>> track_folders(RunContext& run, const WrittenTree& tree) {
    auto& services = run.services;
    auto source_id = run.request.source_id;
    // The job borrows `tree` and the services by reference; they outlive it because the coroutine
    // awaits the result before going on.
    auto diffing = detail::run_step(*services.blocking, "Folder diff",
                                    [&] { return compute_folder_diff(services.db, source_id, tree.directories); });
    auto diff = co_await std::move(diffing);
    if (!diff) co_return std::unexpected(diff.error());
    // When the files phase did not walk every folder, absence from the list proves nothing, so
    // only upserts remain. This comes before the size is read, so the totals count just the work
    // left.
    if (tree.keep_unwalked_folders) diff->to_remove.clear();
    if (diff->size() == 0) co_return std::expected<void, std::string>{};
    // The writer reports only after a finished chunk, so the 0/N state has to be sent from here.
    auto opening = progress_of(source_id, tree.file_count);
    opening.files_total = tree.file_count;
    opening.current_archive = fmt::format("Tracking folders (0/{})", diff->size());
    emit_progress(*services.emitter, opening);
    FolderProgressReporter reporter(services.emitter, source_id, tree.file_count);
    auto tracking = detail::run_step(*services.blocking, "Folder tracking", [&] {
        reporter.restart_clock();
        // Passed by reference because std::function would otherwise copy the reporter; it lives in
        // this coroutine until the task has been awaited.
        return apply_folder_diff(services.db, source_id, *diff, std::ref(reporter));
    });
    auto tracked = co_await std::move(tracking);
    co_return tracked;
}

asio::awaitable<std::expected<void, std::string>> record_run(RunContext& run, std::int64_t duration_ms,
                                                             const std::string& volume) {
    // The 1 matches the generation the first index gives its rows, so the two must change
    // together. A refresh passes none.
    std::optional<std::int64_t> generation;
    if (run.request.mode == IndexMode::FirstIndex) generation = 1;
    auto recording =
        detail::run_step(*run.services.blocking, "Source-metadata update", [&]() -> std::expected<void, std::string> {
            auto recorded = update_source_after_index(run.services.db, run.request.source_id, duration_ms, generation);
            if (!recorded) return std::unexpected(recorded.error().display());
            // Reached only once the metadata update succeeded. The next refresh compares the
            // root's volume with the one noted here.
            auto noted = persistence::files::record_root_volume(run.services.db, run.request.source_id, volume);
            if (!noted) return std::unexpected(noted.error().display());
            return {};
        });
    auto recorded = co_await std::move(recording);
    co_return recorded;
}

// The closing progress event goes out before the completion event, and both carry the same file
// count.
void emit_finished(RunContext& run, std::uint64_t file_count, std::int64_t duration_ms) {
    auto final_progress = progress_of(run.request.source_id, file_count);
    final_progress.files_total = file_count;
    final_progress.is_complete = true;
    emit_progress(*run.services.emitter, final_progress);
    emit_complete(*run.services.emitter,
                  IndexingComplete{run.request.source_id, file_count, static_cast<std::uint64_t>(duration_ms)});
}

// The files phase of either mode as one bulk write: the log is checkpointed
// outside the writer while it runs. Without the scope (it could not start)
// the writer checkpoints as it always does.
asio::awaitable<detail::PhaseResult> write_files_in_bulk(RunContext& run) {
    using Scope = std::optional<persistence::store::BulkWriteScope>;
    auto starting =
        detail::run_step(*run.services.blocking, "Bulk write start", [&run]() -> std::expected<Scope, std::string> {
            auto scope = run.services.db.begin_bulk_writes();
            // A scope that cannot start is returned as an empty value, not as an error, so the
            // files phase still runs.
            return scope ? Scope(std::move(*scope)) : Scope();
        });
    auto scope = co_await std::move(starting);
    // The outcome is held rather than returned at once, so that the scope is ended after a failed
    // or cancelled phase too.
    detail::PhaseResult written;
    if (run.request.mode == IndexMode::FirstIndex)
        written = co_await detail::walk_and_stream_insert(run);
    else
        written = co_await detail::walk_then_reconcile_and_insert(run);
    // The first test covers the start job itself failing, the second a job that ran but got no
    // scope.
    if (scope && *scope) {
        auto ending = detail::run_step(*run.services.blocking, "Bulk write end",
                                       [moved = std::move(*scope)]() mutable -> std::expected<void, std::string> {
                                           // Resetting the moved-in scope ends it inside the
                                           // blocking job. Merely leaving the coroutine would do
                                           // that work on the coroutine's own thread.
                                           moved.reset();
                                           return {};
                                       });
        co_await std::move(ending);
    }
    co_return written;
}

} // namespace

asio::awaitable<RunResult> index_source(IndexServices services, IndexRequest request) {
    // The duration counts from here, root checks included.
    auto started = Clock::now();
    RunContext run{std::move(services), std::move(request)};

    // Start: the root must be there, on its volume, and the run must still be wanted.
    auto volume = platform::sys::volume_identity(run.request.root_path);
    // A root that cannot be examined and a volume that cannot be identified end the same way: the
    // error is both emitted and returned.
    if (!root_exists(run) || !volume) {
        emit_refused(*run.services.emitter, run.request.source_id, FOLDER_PATH_NOT_FOUND);
        co_return std::unexpected(FOLDER_PATH_NOT_FOUND);
    }
    if (run.request.mode == IndexMode::Refresh) {
        // Judged before anything is written, so a refusal leaves the stored rows as they were.
        if (auto refusal = refusal_to_refresh(run, *volume)) {
            emit_refused(*run.services.emitter, run.request.source_id, *refusal);
            co_return std::unexpected(std::move(*refusal));
        }
    }
    // A run cancelled by now ends without having emitted any progress event.
    if (run.cancelled()) co_return std::unexpected(CANCELLED);
    emit_progress(*run.services.emitter, progress_of(run.request.source_id, 0));
    run.include_hidden = read_index_hidden(run.services.db);

    // Walk and write the files.
    auto writing = write_files_in_bulk(run);
    auto written = co_await std::move(writing);
    // A failed or partial walk stops here, which keeps the folder diff from removing folders the
    // walk did not reach.
    if (!written) co_return std::unexpected(written.error());

    // Folders, only after a whole walk that is still wanted.
    if (run.cancelled()) co_return std::unexpected(CANCELLED);
    // From here on this function no longer checks for a cancel: the folder pass and the record run
    // to their end or their first error.
    auto folder_pass = track_folders(run, *written);
    auto tracked = co_await std::move(folder_pass);
    if (!tracked) co_return std::unexpected(tracked.error());

    // Record the run and report it.
    auto duration_ms = elapsed_ms(started);
    // The duration is taken before this step because it is stored by it, so the time spent
    // recording is not part of it.
    auto record = record_run(run, duration_ms, *volume);
    auto recorded = co_await std::move(record);
    if (!recorded) co_return std::unexpected(recorded.error());
    emit_finished(run, written->file_count, duration_ms);
    co_return written->file_count;
}

} // namespace quillmoor::indexer::source_sync
