/*
 * Drives the periodic synchronisation of cloud accounts and network shares as one long-lived
 * coroutine. start_sync_scheduler spawns scheduler_loop, which waits for a deadline or a changed
 * interval, checks the running flag, and then awaits a whole pass. A pass reads the source list
 * once and gives each eligible source its turn in sequence, so turns of one pass do not overlap.
 * Failures to read the list, find a connector or claim a share are logged and end only that pass
 * or turn; the loop goes on.
 */
#include "commands/source/sync_scheduler.hpp"

#include <chrono>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "cloud/interval_channel.hpp"
#include "cloud/sync/scheduled_turn.hpp"
#include "persistence/sources/sources.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"

namespace quillmoor::commands::source {

namespace {

using models::source::Source;
using models::source::SyncStatus;

auto logger() { return support::log::get("quillmoor_lib::cloud::sync"); }

std::int64_t unix_now() {
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // A system clock set before 1970 counts as 0.
    return seconds < 0 ? 0 : seconds;
}

// A cloud account's turn: its delta synchronisation.
asio::awaitable<void> cloud_turn(const NetworkWork& work, const Source& source) {
    cloud::sync::SyncContext context{.db = work.db,
                                     .emitter = work.emitter,
                                     .runtime = work.runtime,
                                     .activity = {},
                                     .tokens = {},
                                     .second = std::chrono::seconds(1)};
    // The turn receives references and copies from this frame and its caller; awaiting it here
    // keeps them alive until it ends.
    auto turn = cloud::sync::scheduled_cloud_turn(std::move(context), work.cancellation, source);
    co_await std::move(turn);
}

// A share without a change cursor is listed whole, so it waits four periods between runs.
bool share_due(const ::quillmoor::network::connector::NetworkConnector& connector, const Source& source,
               std::uint64_t period, std::int64_t now) {
    // A connector with a change cursor is due on every pass, and so is a share that has never been
    // synchronised.
    if (connector.descriptor().capabilities.cursor_sync || !source.last_synced_at) return true;
    // With a period of 900 s the wait is 3600 s: a share synchronised 3599 s ago is passed over,
    // one synchronised 3600 s ago is due. A last time in the future gives a negative age, so the
    // share waits.
    return now - *source.last_synced_at >= static_cast<std::int64_t>(SHARE_PASS_PERIODS * period);
}

asio::awaitable<void> network_turn(const NetworkWork& work, const Source& source, std::uint64_t period,
                                   std::int64_t now) {
    auto connector = work.registry->get(source.network()->protocol);
    if (!connector) {
        logger()->error("SyncScheduler: No connector for {} ({}): {}", source.name, source.network()->protocol,
                        connector.error().display());
        co_return;
    }
    if (!share_due(**connector, source, period, now)) co_return;
    logger()->info("SyncScheduler: Starting network sync for {}", source.name);
    // The claim comes before any synchronising, so a share that cannot be claimed is left alone
    // for this pass. It runs on the blocking pool to keep the store call off the loop's executor;
    // the captured references hold while this coroutine awaits it.
    auto claim = [&] { return claim_network_sync(work, source.id); };
    auto claimed = co_await work.runtime->run_blocking(claim);
    if (!claimed) {
        logger()->error("SyncScheduler: Failed to update status for {}: {}", source.name, claimed.error());
        co_return;
    }
    auto syncing = sync_network_source_now(work, source, *connector);
    co_await std::move(syncing);
}

// Waits for the next tick; a new interval ends the wait early and becomes the period.
asio::awaitable<void> wait_for_tick(cloud::IntervalReceiver& interval, std::uint64_t& period,
                                    std::chrono::steady_clock::time_point deadline) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // A deadline already reached returns at once, without looking at the interval. The first wait
    // ends this way, so the first pass starts without delay.
    while (std::chrono::steady_clock::now() < deadline) {
        if (interval.has_changed()) {
            period = interval.take();
            // The period is in seconds; the division drops any part of a minute, so 90 s is logged
            // as 1.
            logger()->info("SyncScheduler: Interval changed to {} minutes", period / 60);
            co_return;
        }
        // Short sleeps rather than one long one, so that a new interval is noticed within about
        // half a second.
        timer.expires_after(std::chrono::milliseconds(500));
        co_await timer.async_wait(asio::use_awaitable);
    }
}

asio::awaitable<void> scheduler_loop(cloud::sync::SyncScheduler record, NetworkWork work, std::uint64_t period) {
    auto next = std::chrono::steady_clock::now();
    while (true) {
        auto waiting = wait_for_tick(*record.interval, period, next);
        co_await std::move(waiting);
        {
            // The inner block releases the lock before the pass is awaited; held longer, it would
            // keep whoever changes the flag waiting for the whole pass. A pass already under way
            // is not interrupted by the flag.
            std::shared_lock guard(record.running->lock);
            if (!record.running->running) {
                logger()->info("SyncScheduler: Stopping background sync");
                co_return;
            }
        }
        auto passing = run_scheduled_pass(work, period, unix_now());
        co_await std::move(passing);
        // Counts from the planned time, not from the end of the pass, so passes do not drift. With
        // a period of 900 s, a pass planned for 0 s that ends at 300 s is followed at 900 s; one
        // that ends at 1000 s is followed at once, and missed ticks are not made up.
        next = std::max(next + std::chrono::seconds(period), std::chrono::steady_clock::now());
    }
}

} // namespace

asio::awaitable<void> run_scheduled_pass(NetworkWork work, std::uint64_t period_seconds, std::int64_t now) {
    logger()->debug("SyncScheduler: Running scheduled sync for all cloud sources");
    auto read = [&] { return persistence::sources::get_sources(work.db); };
    auto sources = co_await work.runtime->run_blocking(read);
    if (!sources) {
        logger()->error("SyncScheduler: Failed to get sources: {}", sources.error());
        co_return;
    }
    // The statuses are those read at the start of the pass and may be out of date by a later
    // source's turn; for a share, the claim in network_turn has the last word.
    for (const auto& source : *sources) {
        if (source.local()) continue;
        // A source that failed is tried again; one waiting for a new
        // sign-in, syncing or being removed is not.
        if (source.sync_status != SyncStatus::Idle && source.sync_status != SyncStatus::Error) {
            logger()->debug("SyncScheduler: Skipping {} (status: {})", source.name,
                            models::source::to_str(source.sync_status));
            continue;
        }
        if (source.cloud()) {
            auto turn = cloud_turn(work, source);
            co_await std::move(turn);
        } else {
            auto turn = network_turn(work, source, period_seconds, now);
            co_await std::move(turn);
        }
    }
}

void start_sync_scheduler(const cloud::sync::SyncScheduler& record, NetworkWork work) {
    record.start([work = std::move(work)](const cloud::sync::SyncScheduler& running, std::uint64_t seconds) {
        // The loop takes the record and the work by value, so its frame owns them after this
        // callback returns. Being detached, it hands no result to anyone; the log is where its
        // failures show.
        asio::co_spawn(work.runtime->executor(), scheduler_loop(running, work, seconds), asio::detached);
    });
}

} // namespace quillmoor::commands::source
