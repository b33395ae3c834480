/*
 * Runs the startup pass over local sources and answers with its counts. startup_sync lists the
 * sources, splits them by the skip rule, renews the folder watch of the skipped ones and hands the
 * rest to refresh_with_permits. Each refresh runs as its own task and reports one bool through a
 * shared channel; the awaiting coroutine alone turns those into counts, so the result needs no
 * lock. The command answers only after the last refresh has reported.
 */
#include "commands/source/startup_sync.hpp"

#include <chrono>
#include <memory>

#include <asio/co_spawn.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/use_awaitable.hpp>

#include "commands/command_registry.hpp"
#include "commands/source/local_course.hpp"
#include "commands/source/source_commands.hpp"
#include "commands/source/watches.hpp"
#include "persistence/db/unix_now.hpp"
#include "persistence/sources/sources.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"

namespace quillmoor::commands::source {

namespace {

using models::source::Source;
using Clock = std::chrono::steady_clock;
// Each refresh task reports whether its run succeeded.
using RefreshResults = asio::experimental::concurrent_channel<void(asio::error_code, bool)>;

struct Partition {
    std::vector<Source> skip;
    std::vector<Source> refresh;
};

// Local sources that are not on their way out, split by the skip rule, in the listing's order.
Partition partition_local_sources(std::vector<Source> listed, std::int64_t now) {
    Partition parts;
    for (auto& source : listed) {
        const auto* local = source.local();
        // A source left out here appears in neither list and in none of the counts.
        if (!local || source.sync_status == models::source::SyncStatus::Removing) continue;
        if (!skip_startup_refresh(now, source.last_synced_at, local->last_index_duration_ms)) {
            parts.refresh.push_back(std::move(source));
            continue;
        }
        // Logged before the move below, which would leave the id and times unusable. Both
        // optionals hold a value here, because the skip rule is false when either is missing.
        support::log::get(LOG_TARGET)
            ->info("Skipping startup refresh for source {} (last indexed {}s ago, last duration {}ms)", source.id,
                   now - *source.last_synced_at, *local->last_index_duration_ms);
        parts.skip.push_back(std::move(source));
    }
    return parts;
}

void start_refresh(const SourceWork& work, const Source& source, std::shared_ptr<RefreshResults> results) {
    CourseRequest request{CourseKind::StartupRefresh, source.id, source.local()->path, source.ignore_patterns};
    // The handler holds its own share of the channel, so the channel lives until the last task has
    // reported.
    asio::co_spawn(work.runtime->executor(), run_local_course(work, std::move(request)),
                   [results](std::exception_ptr error, CourseOutcome outcome) {
                       // Sent on every ending, an exception included, because the receiver waits
                       // for exactly one message per started task. The outcome counts only when
                       // there was no exception.
                       results->try_send(asio::error_code{}, !error && outcome == CourseOutcome::Succeeded);
                   });
}

void count(StartupSyncResult& result, bool succeeded) {
    if (succeeded)
        ++result.sources_synced;
    else
        ++result.sources_failed;
}

// Starts a refresh whenever fewer than the permitted number run, and counts
// each as it ends.
asio::awaitable<void> refresh_with_permits(SourceWork work, std::vector<Source> sources, StartupSyncResult& result) {
    // One slot per source: each task sends once, so try_send finds room even when no one is
    // receiving yet.
    auto results = std::make_shared<RefreshResults>(work.runtime->executor(), sources.size());
    std::size_t running = 0;
    for (const auto& source : sources) {
        // At the limit, one result of whichever run ends first frees a place. With five sources
        // and three permits, three start at once, the fourth and fifth each wait for one result,
        // and the loop below collects the last three.
        if (running == STARTUP_REFRESH_PERMITS) {
            auto receiving = results->async_receive(asio::use_awaitable);
            count(result, co_await std::move(receiving));
            --running;
        }
        start_refresh(work, source, results);
        ++running;
    }
    for (; running > 0; --running) {
        auto receiving = results->async_receive(asio::use_awaitable);
        count(result, co_await std::move(receiving));
    }
}

std::uint64_t elapsed_ms(Clock::time_point started) {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    return static_cast<std::uint64_t>(elapsed);
}

asio::awaitable<CommandOutput> startup_sync(CommandCall call) {
    auto started = Clock::now();
    // Read once, so that all sources are judged against the same moment.
    auto now = persistence::unix_now();
    CO_TRY_ASSIGN(auto work, source_work(call));
    CO_TRY_ASSIGN(auto listed, persistence::sources::get_sources(work.db));

    auto parts = partition_local_sources(std::move(listed), now);
    StartupSyncResult result;
    // With no local source to handle, the answer is all zeros, the duration included.
    if (parts.skip.empty() && parts.refresh.empty()) co_return nlohmann::ordered_json(result);
    for (const auto& source : parts.skip)
        watch_source_folder(work, source.id, source.local()->path, source.ignore_patterns);
    result.sources_skipped = parts.skip.size();

    // The refreshes write into this frame's result by reference, which holds because they are
    // awaited here before it is read.
    auto refreshing = refresh_with_permits(work, std::move(parts.refresh), result);
    co_await std::move(refreshing);
    result.duration_ms = elapsed_ms(started);
    co_return nlohmann::ordered_json(result);
}

} // namespace

void to_json(support::json::OrderedJson& j, const StartupSyncResult& result) {
    j = support::json::OrderedJson::object();
    j["sourcesSynced"] = result.sources_synced;
    j["sourcesFailed"] = result.sources_failed;
    j["sourcesSkipped"] = result.sources_skipped;
    j["durationMs"] = result.duration_ms;
}

bool skip_startup_refresh(std::int64_t now, std::optional<std::int64_t> last_synced_at,
                          std::optional<std::int64_t> last_duration_ms) {
    // Without a known time and duration there is nothing to measure the age against, so the source
    // is refreshed.
    if (!last_synced_at || !last_duration_ms || *last_duration_ms < SKIP_MIN_DURATION_MS) return false;
    if (now < *last_synced_at) return false;
    // Wide enough that neither product can overflow.
    auto age_ms = (static_cast<__int128>(now) - *last_synced_at) * 1000;
    // Seconds are scaled to milliseconds first. After an index of 20000 ms the window is 80000 ms:
    // a source synchronised 79 s ago is skipped, one synchronised 80 s ago is refreshed.
    return age_ms < static_cast<__int128>(*last_duration_ms) * SKIP_WINDOW_FACTOR;
}

void register_startup_sync_commands(CommandRegistry& registry) { registry.add_catalogue("startup_sync", startup_sync); }

} // namespace quillmoor::commands::source
