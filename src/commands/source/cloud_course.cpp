/*
 * Runs a cloud synchronisation in the background, from the claim to its recorded end. A claim
 * marks the source in the catalogue and registers a cancellation token; most tasks arrive with
 * that token, while the two first-sync tasks claim for themselves after a pause. The course then
 * performs the sync, records and announces the outcome, drops its token, and last looks for ignore
 * patterns changed meanwhile, which may start another run. That order matters, because a follow-up
 * run has to claim the same source again.
 */
#include "commands/source/cloud_course.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "cloud/credentials/credentials.hpp"
#include "cloud/sync/sync_support.hpp"
#include "commands/command_registry.hpp"
#include "commands/source/cloud_branches.hpp"
#include "commands/source/source_work.hpp"
#include "persistence/sources/sources.hpp"
#include "persistence/sources/sync_claim.hpp"
#include "persistence/sources/write.hpp"
#include "support/events.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"

namespace quillmoor::commands::source {

namespace {

using cloud::sync::CancellationToken;
using cloud::types::CloudError;
using cloud::types::CloudErrorKind;
using models::source::Source;
using models::source::SyncStatus;

auto logger() { return support::log::get(LOG_TARGET); }

// A failed write is ignored: the run is over and has no caller to tell. Without an error argument
// the outcome is recorded with no text.
void record(const CloudWork& work, std::int64_t id, SyncStatus status, std::optional<std::string_view> error = {}) {
    (void)persistence::sources::record_sync_outcome(work.sync.db, id, status, error);
}

// Only an on-demand run names its source in the log. A run that follows a pattern change logs
// nothing on success.
void log_success(CloudTask task, const Source& source, const cloud::sync::SyncCounts& c) {
    switch (task) {
    case CloudTask::OnDemand:
        logger()->info("Sync completed for {}: {} added, {} updated, {} deleted", source.name, c.added, c.updated,
                       c.deleted);
        return;
    case CloudTask::Refresh:
        logger()->info("Sync completed: {} added, {} updated, {} deleted", c.added, c.updated, c.deleted);
        return;
    case CloudTask::FullResync:
        logger()->info("Full resync completed: {} added, {} updated, {} deleted", c.added, c.updated, c.deleted);
        return;
    case CloudTask::Initial:
        logger()->info("Initial sync completed: {} added, {} updated, {} deleted", c.added, c.updated, c.deleted);
        return;
    case CloudTask::Reconnection:
        logger()->info("Reconnection sync completed: {} added, {} updated, {} deleted", c.added, c.updated, c.deleted);
        return;
    case CloudTask::IgnoreChange: return;
    }
}

// First syncs and pattern-change runs time out without a log line of their own.
void log_timeout(CloudTask task, const Source& source) {
    if (task == CloudTask::OnDemand)
        logger()->warn("Sync timed out for {}, will resume next sync", source.name);
    else if (task == CloudTask::Refresh)
        logger()->warn("Sync timed out for source {}, will resume next sync", source.id);
    else if (task == CloudTask::FullResync)
        logger()->warn("Full resync timed out for source {}, will resume next sync", source.id);
}

void log_failure(CloudTask task, const Source& source, const std::string& text) {
    // Addresses are taken out of the text before it reaches the log. The remaining tasks write no
    // line here.
    auto shown = cloud::sync::redact_urls(text);
    if (task == CloudTask::OnDemand) logger()->error("Sync failed for {}: {}", source.name, shown);
    if (task == CloudTask::Initial) logger()->error("Initial sync failed: {}", shown);
    if (task == CloudTask::Reconnection) logger()->error("Reconnection sync failed: {}", shown);
}

// These two tasks share two rules: they claim after a pause, and when cancelled they end as Error
// instead of Idle.
bool is_first_sync(CloudTask task) { return task == CloudTask::Initial || task == CloudTask::Reconnection; }

// Every task announces how its run ended, so the interface never waits on
// a run that stopped quietly: a cancellation, a time-out (zero counts), or
// the failure's text. A failure the run already announced is not sent twice.
// A first sync cut short holds part of the drive at most: like a share's, it
// shows as never synchronised rather than as an idle, complete source.
void act_on_outcome(const CloudWork& work, CloudTask task, const Source& source,
                    const cloud::types::Result<cloud::sync::SyncCounts>& outcome) {
    auto& emitter = *work.sync.emitter;
    if (outcome) return log_success(task, source, *outcome);
    const CloudError& error = outcome.error();
    if (error.kind == CloudErrorKind::Cancelled) {
        // No text goes with the Error status here, which sets a cancelled first sync apart from
        // one that failed.
        record(work, source.id, is_first_sync(task) ? SyncStatus::Error : SyncStatus::Idle);
        (void)emitter.emit(cloud::sync::CLOUD_SYNC_CANCELLED, nlohmann::ordered_json{{"sourceId", source.id}});
        if (task == CloudTask::OnDemand) logger()->info("Sync cancelled for {}", source.name);
        return;
    }
    if (error.kind == CloudErrorKind::SyncTimedOut) {
        // A time-out leaves the source Idle for every task, first syncs included, so a later sync
        // can claim it and carry on. The completed event goes out with zero counts.
        record(work, source.id, SyncStatus::Idle);
        cloud::sync::emit_sync_completed(emitter, source.id, {});
        return log_timeout(task, source);
    }
    auto text = error.display();
    record(work, source.id, SyncStatus::Error, text);
    if (task == CloudTask::OnDemand || task == CloudTask::Refresh || task == CloudTask::FullResync)
        cloud::sync::emit_sync_error(emitter, source.id, error);
    log_failure(task, source, text);
}

// Suspends the coroutine without holding a thread. The timer lives in this frame until the wait
// has ended.
asio::awaitable<void> pause(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

// A first synchronisation claims its source itself, after a pause.
asio::awaitable<std::optional<CancellationToken>> claim_after_pause(const CloudWork& work, std::int64_t id) {
    // The pause comes before the claim, so for its duration the source is not marked as syncing
    // and another run may claim it first. In that case this course logs the refusal and ends
    // without syncing.
    co_await pause(work.first_sync_pause);
    auto claimed = claim_cloud_sync(work, id);
    if (!claimed) {
        logger()->error("Failed to update sync status: {}", claimed.error());
        co_return std::nullopt;
    }
    co_return *claimed;
}

// New patterns stored while the run listed under the old ones: a complete
// listing under them follows a run that succeeded; after one that did not,
// the cursor is forgotten so that the next sync lists everything.
void follow_new_patterns(const CloudWork& work, const Source& listed, bool succeeded) {
    // Compares against the source as the run listed it; without a changed row there is nothing to
    // follow.
    auto stored = repatterned_during_run(work.sync.db, listed);
    if (!stored) return;
    if (!succeeded) {
        (void)persistence::sources::update_source_delta_token(work.sync.db, listed.id, std::nullopt);
        return;
    }
    // Takes a new claim, so the finished run must have recorded its outcome by now. A refused
    // claim only delays the new patterns, hence a warning.
    if (auto started = start_cloud_sync(work, *stored, CloudTask::IgnoreChange); !started)
        logger()->warn("The new ignore patterns of {} wait for its next sync: {}", stored->name, started.error());
}

// Everything is taken by value because the course is detached and outlives whoever spawned it.
asio::awaitable<void> run_course(CloudWork work, CloudTask task, Source source,
                                 std::optional<CancellationToken> token) {
    if (is_first_sync(task)) token = co_await claim_after_pause(work, source.id);
    // Without a token there is no claim, so the status must not be touched and nothing is
    // announced.
    if (!token) co_return;
    auto syncing = cloud::sync::perform_sync(work.sync, source, *token);
    auto outcome = co_await std::move(syncing);
    act_on_outcome(work, task, source, outcome);
    // The outcome is already recorded, so another run may have claimed the source and registered
    // its own token. The entry is therefore dropped by token as well as by id.
    work.cancellation->remove_own(source.id, *token);
    follow_new_patterns(work, source, outcome.has_value());
}

} // namespace

// The catalogue, the emitter and the cancellation registry are required, and lacking one is an
// error. The activity and the settings are optional: without them a second lasts one second and
// the first sync waits 500 milliseconds.
std::expected<CloudWork, std::string> cloud_work(const CommandCall& call) {
    CloudWork work{.sync = {.db = *TRY(call.state<persistence::store::Database>("db")),
                            .emitter = TRY(call.state<events::EventEmitter>("app")),
                            .runtime = &call.runtime(),
                            .activity = {},
                            .tokens = {},
                            .second = std::chrono::seconds(1)},
                   .cancellation = TRY(call.state<cloud::sync::SyncCancellation>("syncCancellation")),
                   .first_sync_pause = std::chrono::milliseconds(500)};
    if (auto activity = call.state<cloud::sync::SyncActivity>("syncActivity")) work.sync.activity = *activity;
    // Settings replace the defaults as a group, so tests or hosts that provide them must fill in
    // each of these fields.
    if (auto settings = call.state<CloudSyncSettings>("cloudSyncSettings")) {
        work.sync.second = (*settings)->second;
        work.sync.tokens = (*settings)->tokens;
        work.first_sync_pause = (*settings)->first_sync_pause;
        work.sync.page_limit = (*settings)->page_limit;
    }
    return work;
}

// Returns a reference that the work does not own: the store supplied with the settings if there is
// one, else the system's.
cloud::credentials::CredentialStore& credential_store(const CloudWork& work) {
    return work.sync.tokens.store ? *work.sync.tokens.store : cloud::credentials::CredentialStore::system();
}

// Three results: a catalogue error, a refusal when another run holds the source, or a new token.
// The token is created only after the claim succeeds, so a refused caller does not disturb the
// token of the run in progress.
std::expected<CancellationToken, std::string> claim_cloud_sync(const CloudWork& work, std::int64_t source_id) {
    auto claimed = persistence::sources::claim_sync(work.sync.db, source_id);
    if (!claimed) return std::unexpected(claimed.error());
    if (!*claimed) return std::unexpected(SYNC_ALREADY_IN_PROGRESS);
    return work.cancellation->create(source_id);
}

void spawn_cloud_course(CloudWork work, CloudTask task, Source source, std::optional<CancellationToken> token) {
    // Taken before work is moved into the course; afterwards work must not be read.
    auto& runtime = *work.sync.runtime;
    auto course = run_course(std::move(work), task, std::move(source), std::move(token));
    // On the blocking pool: the course writes the catalogue between its awaits.
    asio::co_spawn(runtime.blocking_pool().get_executor(), std::move(course), asio::detached);
}

asio::awaitable<void> wait_for_sync_to_end(const persistence::store::Database& db, std::int64_t source_id,
                                           std::chrono::milliseconds limit) {
    // Looks at the row every 20 milliseconds, so a limit of 100 allows about five reads. It
    // returns alike when the sync has ended, the row is gone, the read failed or time ran out; a
    // caller that must know which has to read the status itself. A limit of zero returns without
    // reading.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        auto source = persistence::sources::get_source(db, source_id);
        if (!source || !*source || (*source)->sync_status != SyncStatus::Syncing) co_return;
        co_await pause(std::chrono::milliseconds(20));
    }
}

} // namespace quillmoor::commands::source
