/*
 * Runs a pass over the remote sources at each tick, from one long-lived coroutine.
 * start_background_sync subscribes to interval changes, and the spawner it gives the scheduler
 * puts scheduler_loop on the blocking pool. The loop sleeps on a timer that Wake can cancel, then
 * either takes a new interval and restarts its ticks or awaits a pass. A pass awaits its turns one
 * after another; a cloud turn claims the source, registers a cancellation token, syncs and acts on
 * the outcome.
 */
#include "cloud/sync/scheduler_loop.hpp"

#include <mutex>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "cloud/interval_channel.hpp"
#include "cloud/sync/scheduler.hpp"
#include "cloud/sync/sync_support.hpp"
#include "persistence/sources/sources.hpp"
#include "persistence/sources/sync_claim.hpp"
#include "support/events.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"

namespace quillmoor::cloud::sync {

namespace {

using models::source::Source;
using models::source::SyncStatus;
using types::CloudErrorKind;

auto logger() { return support::log::get("quillmoor_lib::cloud::sync"); }

// A period of 0 (only an edited catalogue holds one) would spin.
constexpr std::uint64_t SHORTEST_PERIOD_SECONDS = 60;

// Both 0 and 30 give 60 seconds; 300 stays 300.
std::chrono::seconds period_of(std::uint64_t seconds) {
    return std::chrono::seconds(std::max(seconds, SHORTEST_PERIOD_SECONDS));
}

// Wakes the loop's wait when the period changes.
struct Wake {
    std::mutex mutex;
    std::shared_ptr<asio::steady_timer> timer;
    void fire() {
        std::lock_guard lock(mutex);
        // The posted handler holds its own reference, so the timer still exists when the cancel
        // runs, even if wait_for_tick has dropped it meanwhile. Between waits there is no timer
        // and nothing is posted.
        if (timer) asio::post(timer->get_executor(), [t = timer] { t->cancel(); });
    }
};

// Judges the status read at the start of the pass, which may be old when a later source's turn
// comes; for cloud sources claim_sync decides again.
bool taken_by_pass(const Source& source) {
    return source.sync_status == SyncStatus::Idle || source.sync_status == SyncStatus::Error;
}

void act_on_outcome(const SchedulerSetup& setup, const Source& source, const types::Result<SyncCounts>& outcome) {
    auto& emitter = *setup.context.emitter;
    auto& db = setup.context.db;
    if (outcome) {
        logger()->info("SyncScheduler: Completed sync for {} ({} added, {} updated, {} deleted)", source.name,
                       outcome->added, outcome->updated, outcome->deleted);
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
        // With the status back at Idle, taken_by_pass accepts the source on the next pass, and
        // listeners see the run end without an error.
        emit_sync_completed(emitter, source.id, {});
        logger()->warn("SyncScheduler: Sync timed out for {}, will resume next cycle", source.name);
        return;
    }
    auto text = error.display();
    (void)persistence::sources::record_sync_outcome(db, source.id, SyncStatus::Error, text);
    emit_sync_error(emitter, source.id, error);
    logger()->error("SyncScheduler: Sync failed for {}: {}", source.name, redact_urls(text));
}

asio::awaitable<void> cloud_turn(const SchedulerSetup& setup, const Source& source) {
    // Claimed before the token is created: create replaces a registered token without cancelling
    // it, so the other order could cut a command's running sync off from its cancel.
    auto claimed = persistence::sources::claim_sync(setup.context.db, source.id);
    if (!claimed) {
        logger()->error("SyncScheduler: Failed to update status for {}: {}", source.name, claimed.error());
        co_return;
    }
    if (!*claimed) co_return; // a command started it meanwhile
    logger()->info("SyncScheduler: Starting sync for {}", source.name);
    auto token = setup.cancellation->create(source.id);
    auto syncing = perform_sync(setup.context, source, token);
    auto outcome = co_await std::move(syncing);
    act_on_outcome(setup, source, outcome);
    // The outcome is recorded by now, so a command may already have started a new run with its own
    // token; remove_own leaves that one in place.
    setup.cancellation->remove_own(source.id, token);
}

asio::awaitable<void> wait_for_tick(Wake& wake, std::chrono::steady_clock::time_point at) {
    auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor, at);
    {
        // Locked for the assignment alone, since fire needs the mutex while the wait below is
        // suspended.
        std::lock_guard lock(wake.mutex);
        wake.timer = timer;
    }
    std::error_code ignored;
    // A cancel ends the wait with operation_aborted, which redirect_error stores instead of
    // throwing. The cause is not needed: the loop looks at the interval and the clock itself.
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    std::lock_guard lock(wake.mutex);
    wake.timer.reset();
}

asio::awaitable<void> scheduler_loop(SchedulerSetup setup, std::shared_ptr<RunningFlag> running,
                                     std::shared_ptr<IntervalReceiver> interval, std::shared_ptr<Wake> wake,
                                     std::uint64_t seconds) {
    // The first tick is due at once, so the first pass does not wait for a period.
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        // A change that arrived during a pass is taken without sleeping first.
        if (!interval->has_changed()) {
            auto waiting = wait_for_tick(*wake, next);
            co_await std::move(waiting);
        }
        if (interval->has_changed()) {
            seconds = interval->take();
            logger()->info("SyncScheduler: Interval changed to {} minutes", seconds / 60);
            next = std::chrono::steady_clock::now();
            continue;
        }
        // Woken before the tick with no new interval, so the same tick is waited for again.
        if (std::chrono::steady_clock::now() < next) continue;
        {
            // Released before the pass is awaited: the coroutine may resume on another thread, and
            // a shared_mutex must be unlocked by the thread that locked it.
            std::shared_lock lock(running->lock);
            if (!running->running) {
                logger()->info("SyncScheduler: Stopping background sync");
                co_return;
            }
        }
        auto pass = run_scheduled_pass(setup, seconds);
        co_await std::move(pass);
        // With a period of 300, a first pass lasting from 0 to 700 leaves ticks 300 and 600
        // overdue: two short passes run back to back, then the loop waits for 900.
        next += period_of(seconds); // ticks missed during a long pass follow at once
    }
}

} // namespace

asio::awaitable<void> run_scheduled_pass(const SchedulerSetup& setup, std::uint64_t period_seconds) {
    logger()->debug("SyncScheduler: Running scheduled sync for all cloud sources");
    auto sources = persistence::sources::get_sources(setup.context.db);
    if (!sources) {
        // A failed read ends this pass alone; the loop reads the sources again at the next tick.
        logger()->error("SyncScheduler: Failed to get sources: {}", sources.error());
        co_return;
    }
    std::erase_if(*sources, [](const Source& s) { return s.local() != nullptr; });
    if (sources->empty()) {
        logger()->debug("SyncScheduler: No remote sources to sync");
        co_return;
    }
    for (const auto& source : *sources) {
        if (!taken_by_pass(source)) {
            logger()->debug("SyncScheduler: Skipping {} (status: {})", source.name,
                            models::source::debug_name(source.sync_status));
            continue;
        }
        if (source.cloud()) {
            // cloud_turn keeps references to `setup` and `source`, so it must be awaited here,
            // while the list is alive.
            auto turn = cloud_turn(setup, source);
            co_await std::move(turn);
        } else if (setup.network_turn) {
            auto turn = setup.network_turn(source, period_seconds);
            co_await std::move(turn);
        }
    }
}

void start_background_sync(SchedulerSetup setup) {
    // Shared by the change callback and the loop, so it lives as long as either of them.
    auto wake = std::make_shared<Wake>();
    std::shared_ptr<IntervalReceiver> receiver = setup.interval->subscribe([wake] { wake->fire(); });
    auto db = std::make_shared<persistence::store::Database>(setup.context.db);
    auto scheduler = SyncScheduler::create(setup.context.emitter, db, setup.cancellation, receiver);
    scheduler.start([setup, wake](const SyncScheduler& started, std::uint64_t seconds) {
        auto* runtime = setup.context.runtime;
        auto loop = scheduler_loop(setup, started.running, started.interval, wake, seconds);
        // On the blocking pool: a pass writes the catalogue between its awaits.
        asio::co_spawn(runtime->blocking_pool().get_executor(), std::move(loop), asio::detached);
    });
}

} // namespace quillmoor::cloud::sync
