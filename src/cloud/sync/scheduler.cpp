/*
 * Starts the background synchronisation at most once for each running flag. The flag is set first,
 * then the stale sources are reset and the interval is read, and the caller's spawner launches the
 * loop last, so the first pass finds the reset statuses. Copies of the record share the flag, so a
 * start through another copy is refused too.
 */
#include "cloud/sync/scheduler.hpp"

#include <mutex>

#include "cloud/interval_channel.hpp"
#include "persistence/sources/write.hpp"
#include "support/log.hpp"
#include "support/url_redaction.hpp"

namespace quillmoor::cloud::sync {

namespace {

auto scheduler_logger() { return support::log::get("quillmoor_lib::cloud::sync"); }

void reset_stale_sources(const persistence::store::Database& db) {
    auto reset = persistence::sources::reset_stale_syncing_sources(db);
    if (!reset) {
        // The error stops here: start still goes on to launch the loop.
        scheduler_logger()->error("SyncScheduler: Failed to reset stale sync statuses: {}",
                                  support::redact_urls(reset.error()));
        return;
    }
    if (*reset > 0)
        scheduler_logger()->warn("SyncScheduler: Reset {} source(s) stuck in syncing state \u2014 will full resync",
                                 *reset);
}

} // namespace

SyncScheduler SyncScheduler::create(std::shared_ptr<events::EventEmitter> emitter,
                                    std::shared_ptr<persistence::store::Database> db,
                                    std::shared_ptr<SyncCancellation> cancellation,
                                    std::shared_ptr<IntervalReceiver> interval) {
    return SyncScheduler{std::move(emitter), std::move(db), std::make_shared<RunningFlag>(), std::move(cancellation),
                         std::move(interval)};
}

void SyncScheduler::start(const LoopSpawner& spawn) const {
    // Held until spawn returns. The loop takes the same lock, shared, before a pass, so a spawner
    // that ran it inline that far would deadlock.
    std::unique_lock guard(running->lock);
    if (running->running) {
        scheduler_logger()->warn("SyncScheduler: Already running, ignoring start request");
        return;
    }
    running->running = true;
    reset_stale_sources(*db);
    const std::uint64_t seconds = interval->take();
    scheduler_logger()->info("SyncScheduler: Starting background sync ({} minute interval)", seconds / 60);
    spawn(*this, seconds);
}

} // namespace quillmoor::cloud::sync
