/*
 * Settles at start-up the batch renames and partial copies that an earlier run left behind.
 * start_interrupted_work_recovery makes the quick checks before it returns, takes index-run leases
 * when a batch is marked, and spawns recover only when there is work. recover finishes the renames
 * under the operation lock, then gives up the leases and the lock before it clears copies; both
 * steps go through run_blocking. A batch whose undo data can be read is rebuilt from it, run on
 * from its settled position and closed with finish_batch_record.
 */
#include "commands/file_operations/interrupted_work.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "commands/file_operations/batch_rename_chunks.hpp"
#include "indexer/task_manager.hpp"
#include "maintenance/background_job.hpp"
#include "operations/batch_rename/names.hpp"
#include "operations/local/folder_copy_journal.hpp"
#include "operations/local/partial_copies.hpp"
#include "operations/local/partial_copy_mark.hpp"
#include "operations/lock.hpp"
#include "persistence/db/database.hpp"
#include "persistence/files/reported_changes.hpp"
#include "persistence/rename_undo/rename_undo.hpp"
#include "persistence/sources/sources.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"

namespace quillmoor::commands::file_operations {

namespace names = operations::batch_rename;
namespace undo = persistence::rename_undo;
using persistence::Connection;
using persistence::store::Database;
using T = names::BatchRenameResult::Type;

namespace {

constexpr const char* LOG_TARGET = "quillmoor_lib::operations::batch_rename";

auto logger() { return support::log::get(LOG_TARGET); }

// A failed read is logged and gives an empty list, so the batches stay marked and are looked for
// again at the next start.
std::vector<undo::InterruptedBatch> interrupted(const Database& db) {
    auto batches = db.with_connection([](Connection& conn) { return undo::interrupted_batches(conn); });
    if (!batches) {
        logger()->error("Failed to read interrupted batch renames: {}", batches.error().display());
        return {};
    }
    return *batches;
}

// Gives nothing when the batch was not an undo, or when the record it reversed cannot be read or
// parsed. finish_one then closes the batch without a change to that other record.
std::optional<Reversal> reversal_of(const Database& db, const std::optional<std::string>& reversed_id) {
    if (!reversed_id) return std::nullopt;
    auto data = db.with_connection([&](Connection& conn) { return undo::read_record(conn, *reversed_id); });
    if (!data) return std::nullopt;
    auto entries = names::parse_undo_data(*data);
    if (!entries) return std::nullopt;
    return Reversal{*reversed_id, std::move(*entries)};
}

// The outcome of the finished batch, as its answer would have given it.
T outcome_of(const ChunkedRenames& run, std::set<std::int64_t>& failed_files) {
    // Positions in done() and planned() match. With three entries done as yes, no, yes, renamed is
    // 2 and one file id lands in failed_files, which gives PartialSuccess. An empty plan gives
    // Success.
    std::size_t renamed = 0;
    for (std::size_t at = 0; at < run.done().size(); ++at) {
        if (run.done()[at])
            ++renamed;
        else
            failed_files.insert(run.planned()[at].file_id);
    }
    if (failed_files.empty()) return T::Success;
    return renamed == 0 ? T::Error : T::PartialSuccess;
}

void finish_one(const Database& db, operations::lock::ClaimedPaths& claims, const undo::InterruptedBatch& batch,
                const BatchRenameCheckpoint& checkpoint) {
    if (!batch.data) {
        // Its record is gone: only the mark is left to drop.
        (void)db.with_connection_mut(
            [&](Connection& conn) { return undo::finish_batch(conn, batch.undo_id, std::nullopt, std::nullopt); });
        return;
    }
    auto planned = names::parse_undo_data(*batch.data);
    if (!planned) {
        // Nothing can be finished from it: the record stays as it is, unmarked.
        logger()->error("Cannot finish interrupted batch rename {}: {}", batch.undo_id, planned.error());
        (void)db.with_connection_mut(
            [&](Connection& conn) { return undo::finish_batch(conn, batch.undo_id, batch.data, std::nullopt); });
        return;
    }
    // Places start from the old names and paths. Should a file id come twice, its first entry
    // counts, since try_emplace does not overwrite.
    std::map<std::int64_t, FilePlace> places;
    for (const auto& e : *planned) places.try_emplace(e.file_id, FilePlace{e.old_name, e.old_path});
    // The stored count is used as a position in the plan, so it is kept within it. With 5 planned
    // renames, a stored 7 becomes 5 and leaves nothing to run, and a stored -1 becomes 0.
    auto settled = static_cast<std::size_t>(
        std::clamp<std::int64_t>(batch.settled, 0, static_cast<std::int64_t>(planned->size())));
    ChunkedRenames run(db, claims, batch.undo_id, true, *planned, std::move(places));
    // The settled part is loaded before the rest runs, because outcome_of and succeeded() below
    // speak for the whole batch and not only for what this run carried out.
    run.replay_settled(settled, parse_failed_positions(batch.failed));
    run.run_from(settled, DiskStep::Resume, checkpoint);

    std::set<std::int64_t> failed_files;
    auto outcome = outcome_of(run, failed_files);
    std::optional<undo::ReversedRecordChange> reversed;
    if (auto reversal = reversal_of(db, batch.reverses))
        reversed = reversed_record_change(*reversal, outcome, failed_files);
    auto renamed = run.succeeded();
    finish_batch_record(db, batch.undo_id, renamed, reversed);
    logger()->warn("Finished batch rename {} cut short by the last run: {} renamed, {} not", batch.undo_id,
                   renamed.size(), planned->size() - renamed.size());
}

bool has_interrupted(const Database& db) {
    // A failed read counts as nothing interrupted.
    auto any = db.with_connection(undo::any_batch_in_progress);
    return any && *any;
}

// Leases that keep index runs of every local source waiting.
std::vector<indexer::task_manager::RunLease> hold_index_runs(const Database& db,
                                                             indexer::task_manager::IndexingTaskManager& tasks) {
    std::vector<indexer::task_manager::RunLease> leases;
    auto sources = persistence::sources::get_sources(db);
    if (!sources) return leases;
    for (const auto& source : *sources)
        if (source.local()) leases.push_back(tasks.begin_run(source.id));
    return leases;
}

// The shared pointers are taken by value, so the coroutine keeps the database, lock, task manager
// and leases alive after its starter has returned. The runtime is a plain reference and has to
// outlive it.
asio::awaitable<void> recover(support::Runtime& runtime, std::shared_ptr<Database> db,
                              std::shared_ptr<operations::lock::FileOperationLock> lock,
                              std::shared_ptr<indexer::task_manager::IndexingTaskManager> tasks,
                              std::shared_ptr<std::vector<indexer::task_manager::RunLease>> leases, bool copies_left) {
    if (!leases->empty()) {
        auto waiting = lock->acquire();
        // Held until this block ends, so the copies below are cleared without the operation lock.
        auto held = co_await std::move(waiting);
        auto finish = [db, lock] {
            persistence::jobs::run_guarded(LOG_TARGET,
                                           [&] { finish_interrupted_batch_renames(*db, lock->claimed_paths()); });
        };
        auto finishing = runtime.run_blocking(std::move(finish));
        co_await std::move(finishing);
        // Index runs may go on only from here: before this, a walk could meet a renamed file whose
        // row still has the old path.
        leases->clear();
    }
    if (copies_left) {
        auto clear = [db] {
            persistence::jobs::run_guarded(LOG_TARGET, [&] { clear_interrupted_copies(*db); });
            // Comes after the clearing, which reads from the mark the folders it has to look in.
            operations::local::clear_partial_copy_mark_if_idle();
        };
        auto clearing = runtime.run_blocking(std::move(clear));
        co_await std::move(clearing);
    }
    (void)tasks;
}

} // namespace

void finish_interrupted_batch_renames(const Database& db, operations::lock::ClaimedPaths& claims,
                                      const BatchRenameCheckpoint& checkpoint) {
    // The list is read in full before the first batch is finished, so closing a batch does not
    // disturb the loop.
    for (const auto& batch : interrupted(db)) finish_one(db, claims, batch, checkpoint);
}

std::uint64_t clear_interrupted_copies(const Database& db) {
    auto sources = persistence::sources::get_sources(db);
    // Without the source list nothing is cleared, not even in the folders the mark names.
    if (!sources) return 0;
    std::uint64_t removed = 0;
    for (const auto& source : *sources) {
        const auto* local = source.local();
        // Only sources with a local folder can be walked, and one that is being removed is left
        // alone.
        if (!local || source.sync_status == models::source::SyncStatus::Removing) continue;
        // A row the watcher or a refresh made for a leftover goes with it.
        for (const auto& path : operations::local::remove_stale_partial_copies(local->path)) {
            (void)persistence::files::delete_reported_path(db, source.id, path);
            ++removed;
        }
    }
    // Copies into folders outside every source are found where the mark says
    // they were made (those inside sources went above).
    for (const auto& folder : operations::local::partial_copy_mark_folders())
        removed += operations::local::remove_stale_partial_copies_in(folder).size();
    if (removed > 0)
        support::log::get("quillmoor_lib::operations::local")
            ->warn("Removed {} partial copies left by an earlier run", removed);
    return removed;
}

void start_interrupted_work_recovery(support::Runtime& runtime, std::shared_ptr<Database> db,
                                     std::shared_ptr<operations::lock::FileOperationLock> lock,
                                     std::shared_ptr<indexer::task_manager::IndexingTaskManager> tasks) {
    auto leases = std::make_shared<std::vector<indexer::task_manager::RunLease>>();
    // One look at a table that is nearly always empty; only then the leases.
    if (has_interrupted(*db)) *leases = hold_index_runs(*db, *tasks);
    // Sources are looked through for partial copies only when the last run
    // may have left some: after a crash, or a quit in the middle of a copy.
    operations::local::set_partial_copy_mark_folder(db->path().parent_path());
    // Both folders are set ahead of the early return, so they are in place for this run's own
    // copies even when there is nothing to recover.
    operations::local::set_folder_copy_journal_folder(db->path().parent_path());
    // Read before anything is spawned, so a mark made by a copy that starts later in this run is
    // not taken for a leftover.
    bool copies_left = operations::local::partial_copy_mark_left();
    // An empty lease list stands for no renames to finish, here and in recover.
    if (leases->empty() && !copies_left) return;
    asio::co_spawn(runtime.executor(), recover(runtime, db, lock, tasks, leases, copies_left), asio::detached);
}

} // namespace quillmoor::commands::file_operations
