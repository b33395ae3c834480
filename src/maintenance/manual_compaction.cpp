/*
 * Compacts the database on request as a background job and reports the outcome as one
 * COMPACTION_RESULT event. The job runs the reclaim as a phase, then turns its result into the
 * event; a job that cannot be queued sends an error result instead.
 */
#include "maintenance/manual_compaction.hpp"

#include <nlohmann/json.hpp>

#include "maintenance/background_job.hpp"
#include "maintenance/phase_runner.hpp"
#include "maintenance/reclaim_results.hpp"
#include "maintenance/space_reclaim.hpp"
#include "persistence/db/database.hpp"
#include "support/events.hpp"
#include "support/log.hpp"

namespace quillmoor::persistence::reclaim {

namespace {
constexpr const char* LOG_TARGET = "quillmoor_lib::persistence::reclaim";
}

void run_manual_compaction(const store::Database& db, events::EventEmitter& emitter) {
    jobs::run_guarded(LOG_TARGET, [&] {
        auto reclaimed = run_phase(emitter, PhaseReport("Compacting database", 0, uncounted_rows()),
                                   [&] { return store::reclaim_disk_space_gated(db, store::ReclaimTrigger::Manual); });
        if (!reclaimed) support::log::get(LOG_TARGET)->error("manual compaction failed: {}", reclaimed.error());
        // Sent after success and failure alike, since the result is built from `reclaimed` in
        // either state.
        deferred::emit_ignoring_failure(emitter, COMPACTION_RESULT, to_json(CompactionResult::from(reclaimed)));
    });
}

void start_manual_compaction(support::Runtime& runtime, store::Database db,
                             std::shared_ptr<events::EventEmitter> emitter) {
    // Holds its own share of the emitter, as the job does, so neither depends on the other or on
    // the caller to keep it alive.
    auto failed = [emitter](const std::string& error) {
        support::log::get(LOG_TARGET)->error("manual compaction failed: {}", error);
        // The job body never ran in this case, so its result event has to come from here.
        deferred::emit_ignoring_failure(*emitter, COMPACTION_RESULT, to_json(CompactionResult::error()));
    };
    jobs::start_background_job(
        runtime, [db = std::move(db), emitter] { run_manual_compaction(db, *emitter); }, failed);
}

} // namespace quillmoor::persistence::reclaim
