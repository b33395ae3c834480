/*
 * Runs one scheduled sync of a source from claim to final status. The claim comes first, then a
 * cancellation token is registered, the sync is awaited, and its outcome is turned into a stored
 * status, events and log lines. The token is removed last, so it stays registered until the
 * outcome has been dealt with.
 */
#include "cloud/sync/scheduled_turn.hpp"

#include "cloud/sync/sync_support.hpp"
#include "persistence/sources/sync_claim.hpp"
#include "support/events.hpp"
#include "support/log.hpp"

namespace quillmoor::cloud::sync {

namespace {

using models::source::Source;
using models::source::SyncStatus;
using types::CloudErrorKind;

auto logger() { return support::log::get("quillmoor_lib::cloud::sync"); }

void act_on_outcome(const SyncContext& context, const Source& source, const types::Result<SyncCounts>& outcome) {
    auto& emitter = *context.emitter;
    auto& db = context.db;
    if (outcome) {
        logger()->info("SyncScheduler: Completed sync for {} ({} added, {} updated, {} deleted)", source.name,
                       outcome->added, outcome->updated, outcome->deleted);
        // Nothing is stored here because a successful run has already written "idle" itself.
        return;
    }
    const auto& error = outcome.error();
    if (error.kind == CloudErrorKind::Cancelled) {
        (void)persistence::sources::record_sync_outcome(db, source.id, SyncStatus::Idle, std::nullopt);
        (void)emitter.emit(CLOUD_SYNC_CANCELLED, support::json::OrderedJson{{"sourceId", source.id}});
        logger()->info("SyncScheduler: Sync cancelled for {}", source.name);
        return;
    }
    if (error.kind == CloudErrorKind::SyncTimedOut) {
        (void)persistence::sources::record_sync_outcome(db, source.id, SyncStatus::Idle, std::nullopt);
        // A timeout is reported as a completed sync with zero counts and the source returns to
        // idle, so it does not show as an error.
        emit_sync_completed(emitter, source.id, {});
        logger()->warn("SyncScheduler: Sync timed out for {}, will resume next cycle", source.name);
        return;
    }
    auto text = error.display();
    (void)persistence::sources::record_sync_outcome(db, source.id, SyncStatus::Error, text);
    emit_sync_error(emitter, source.id, error);
    logger()->error("SyncScheduler: Sync failed for {}: {}", source.name, redact_urls(text));
}

} // namespace

// The context, shared pointer and source are taken by value because the coroutine suspends and its
// frame must keep them alive.
asio::awaitable<void> scheduled_cloud_turn(SyncContext context, std::shared_ptr<SyncCancellation> shared,
                                           Source source) {
    auto& cancellation = *shared;
    auto claimed = persistence::sources::claim_sync(context.db, source.id);
    if (!claimed) {
        logger()->error("SyncScheduler: Failed to update status for {}: {}", source.name, claimed.error());
        co_return;
    }
    if (!*claimed) co_return; // a command started it meanwhile
    logger()->info("SyncScheduler: Starting sync for {}", source.name);
    auto token = cancellation.create(source.id);
    auto syncing = perform_sync(context, source, token);
    // An awaitable starts its work only when awaited and can be moved but not copied, hence the
    // move.
    auto outcome = co_await std::move(syncing);
    act_on_outcome(context, source, outcome);
    cancellation.remove_own(source.id, token);
}

} // namespace quillmoor::cloud::sync
