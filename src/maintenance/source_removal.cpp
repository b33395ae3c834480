/*
 * Deletes a source with its rows, then tries to shrink the catalogue, as one job with two reported
 * phases. start_source_removal puts run_source_removal on a background job, which calls
 * remove_source; that runs remove_rows as the first phase and the gated reclaim as the second, and
 * sends the result event last. The second phase starts only if the first succeeded. At start-up
 * resume_source_removals starts the same job for sources still marked as removing, and it carries
 * on with whatever rows are left.
 */
#include "maintenance/source_removal.hpp"

#include "maintenance/background_job.hpp"
#include "maintenance/phase_runner.hpp"
#include "maintenance/reclaim_results.hpp"
#include "maintenance/space_reclaim.hpp"
#include "persistence/db/database.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/sources/removal_store.hpp"
#include "persistence/sources/sources.hpp"
#include "persistence/sources/write.hpp"
#include "support/events.hpp"
#include "support/log.hpp"

namespace quillmoor::persistence::reclaim {

namespace {

constexpr const char* LOG_TARGET = "quillmoor_lib::persistence::reclaim";

// The chunk loop, then folders and the source row. The row being gone
// already (a second removal of the same source got there first) is success.
std::expected<std::uint64_t, std::string> remove_rows(const store::Database& db, std::int64_t source_id,
                                                      std::atomic<std::uint64_t>& processed) {
    std::uint64_t total = 0;
    for (;;) {
        // Each pass takes rows that are still present, so a removal that was cut short needs no
        // saved position. A pass that deletes nothing ends the loop, at once for a source without
        // files.
        auto deleted = TRY_MSG(delete_source_files_chunk(db, source_id, REMOVAL_CHUNK_ROWS));
        if (deleted == 0) break;
        total += deleted;
        // Stores the running total, since the ticker reports the value as it stands. Relaxed order
        // is enough because no other data is read on the strength of it.
        processed.store(total, std::memory_order_relaxed);
        // Placed between chunks so that other writes need not wait for the whole removal.
        persistence::give_way_to_other_writers();
    }
    // The source row goes last: it carries the removing status by which start-up finds an
    // unfinished removal.
    TRY_MSG(delete_source_folders(db, source_id));
    if (auto removed = sources::delete_source(db, source_id); !removed && removed.error() != sources::SOURCE_NOT_FOUND)
        return std::unexpected(std::move(removed).error());
    return total;
}

void emit_result(events::EventEmitter& emitter, const SourceRemovalResult& result) {
    deferred::emit_ignoring_failure(emitter, SOURCE_REMOVAL_RESULT, to_json(result));
}

void remove_source(const store::Database& db, events::EventEmitter& emitter, std::int64_t source_id,
                   std::int64_t fallback_count) {
    auto log = support::log::get(LOG_TARGET);
    auto counted = get_source_file_count(db, source_id);
    // The estimate only feeds the phase events, so a failed count does not hold up the removal.
    auto estimate = counted ? static_cast<std::int64_t>(*counted) : fallback_count;

    // Removing files
    auto processed = std::make_shared<std::atomic<std::uint64_t>>(0);
    // The ticker thread shares ownership of the counter. The work itself runs on this thread
    // before run_phase returns, so capturing by reference is enough.
    auto removed = run_phase(emitter, {"Removing files", estimate, processed},
                             [&] { return remove_rows(db, source_id, *processed); });
    if (!removed) {
        log->error("source removal: file delete failed (source {}): {}", source_id, removed.error());
        emit_result(emitter, {source_id, 0, CompactionResult::error()});
        return;
    }

    // Reclaiming disk space
    auto reclaimed = run_phase(emitter, PhaseReport("Reclaiming disk space", 0, uncounted_rows()),
                               [&] { return store::reclaim_disk_space_gated(db, store::ReclaimTrigger::Automatic); });
    // The rows are already gone, so a failed reclaim does not end the job early: the result still
    // carries the number of files deleted, with "error" as the skip reason.
    if (!reclaimed) log->error("source removal: reclaim failed (source {}): {}", source_id, reclaimed.error());
    emit_result(emitter, {source_id, *removed, CompactionResult::from(reclaimed)});
}

} // namespace

void run_source_removal(const store::Database& db, events::EventEmitter& emitter, std::int64_t source_id,
                        std::int64_t fallback_count) {
    jobs::run_guarded(LOG_TARGET, [&] { remove_source(db, emitter, source_id, fallback_count); });
}

void start_source_removal(support::Runtime& runtime, store::Database db, std::shared_ptr<events::EventEmitter> emitter,
                          std::int64_t source_id, std::int64_t fallback_count) {
    // Holds its own share of the emitter and sends the usual result event, so a job that could not
    // start still reports an end.
    auto failed = [emitter, source_id](const std::string& error) {
        support::log::get(LOG_TARGET)->error("source removal: could not start (source {}): {}", source_id, error);
        emit_result(*emitter, {source_id, 0, CompactionResult::error()});
    };
    // The job can outlive this call, so its closure owns the handle and a share of the emitter
    // instead of referring to the parameters.
    jobs::start_background_job(
        runtime,
        [db = std::move(db), emitter, source_id, fallback_count] {
            run_source_removal(db, *emitter, source_id, fallback_count);
        },
        failed);
}

void resume_source_removals(support::Runtime& runtime, const store::Database& db,
                            const std::shared_ptr<events::EventEmitter>& emitter) {
    auto listed = sources::get_sources(db);
    if (!listed) {
        support::log::get(LOG_TARGET)->debug("source removal: cannot read the sources to resume: {}", listed.error());
        return;
    }
    // One job per source, each with its own copy of the handle; the stored file count goes along
    // as the fallback estimate.
    for (const auto& source : *listed)
        if (source.sync_status == models::source::SyncStatus::Removing)
            start_source_removal(runtime, db, emitter, source.id, source.file_count);
}

} // namespace quillmoor::persistence::reclaim
