#include <memory>
#include <span>

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>

#include "indexer/source_sync/chunk_group.hpp"
#include "indexer/source_sync/env_millis.hpp"
#include "indexer/source_sync/heartbeat.hpp"
#include "indexer/source_sync/index_reads.hpp"
#include "indexer/source_sync/index_writes.hpp"
#include "indexer/source_sync/progress_events.hpp"
#include "indexer/source_sync/run_internals.hpp"
#include "indexer/walker/walker.hpp"
#include "persistence/sources/counts.hpp"
#include "support/events.hpp"
#include "support/log.hpp"

namespace quillmoor::indexer::source_sync::detail {

namespace {

// Everything a refresh walk found.
struct CollectedTree {
    WalkedFiles files; // the walk's chunks as handed over: no copy, no regrowth
    std::uint64_t file_count = 0;
    std::vector<walker::DirectoryEntry> directories;
    walker::WalkSkips skips;
};

using CollectResult = std::expected<CollectedTree, std::string>;

// The reconcile walk job: collects every chunk and reports each one. The
// walker marks each hand-over on the monitor, which the heartbeat reads.
WalkTask<CollectResult> start_collecting_walk(const RunContext& run, std::shared_ptr<walker::WalkMonitor> monitor) {
    return WalkTask<CollectResult>::start(
        *run.services.blocking,
        [request = run.request, hidden = run.include_hidden, monitor, emitter = run.services.emitter,
         cancelled = run.services.cancelled, hook = run.services.directory_hook]() -> CollectResult {
            walker::DirectoryWalker walker(request.ignore_patterns, hidden);
            if (hook) walker.set_directory_hook(hook);
            CollectedTree tree;
            auto collect = [&](std::vector<walker::FileEntry> chunk) -> std::expected<void, std::string> {
                tree.file_count += chunk.size();
                tree.files.push_back(std::move(chunk));
                emit_progress(*emitter, progress_of(request.source_id, tree.file_count));
                return {};
            };
            auto outcome = walker.walk_chunked(request.root_path, walker::CHUNK_SIZE, collect, cancelled, monitor);
            if (!outcome) return std::unexpected(outcome.error());
            tree.directories = std::move(outcome->directories);
            tree.skips = outcome->skips;
            return tree;
        });
}

// Upserts the walked files in grouped transactions, checking for
// cancellation before each chunk; each chunk is freed once written.
asio::awaitable<std::expected<void, std::string>> upsert_slices(RunContext& run, WalkedFiles& files,
                                                                std::int64_t generation) {
    std::uint64_t total = 0;
    for (auto slice = files.begin(); slice != files.end();) {
        if (run.cancelled()) co_return std::unexpected(CANCELLED);
        auto take = [&files, &slice]() -> std::optional<Chunk> {
            if (slice == files.end()) return std::nullopt;
            return std::exchange(*slice++, {});
        };
        ChunkGroup group(*take(), take, run.services.cancelled, total == 0);
        auto upsert = run_step(*run.services.blocking, "Upsert", [&run, &group, generation] {
            return upsert_file_chunks_into_db(run.services.db, run.request.source_id, group.first(),
                                              [&group] { return group.next(); }, generation);
        });
        auto written = co_await std::move(upsert);
        if (!written) co_return std::unexpected(written.error());
        for (auto size : group.sizes()) {
            total += size;
            emit_progress(*run.services.emitter, progress_of(run.request.source_id, total));
        }
        co_await yield_once();
    }
    co_return std::expected<void, std::string>{};
}

std::vector<std::int64_t> unchanged_archives(const RunContext& run, const WalkedFiles& files) {
    auto ids = run.services.db.with_connection(
        [&](persistence::Connection& conn) { return query_unchanged_archive_ids(conn, run.request.source_id, files); });
    return ids ? std::move(*ids) : std::vector<std::int64_t>{};
}

// QUILLMOOR_REFRESH_PRESWEEP_DELAY_MS holds the refresh before its sweep, so
// tests can quit the application inside that window.
asio::awaitable<void> presweep_pause(std::int64_t source_id) {
    auto pause = pause_from_env("QUILLMOOR_REFRESH_PRESWEEP_DELAY_MS");
    if (!pause) co_return;
    support::log::get(LOG_TARGET)
        ->warn("QUILLMOOR_REFRESH_PRESWEEP_DELAY_MS={}: holding source {} in the pre-sweep window — safe to "
               "force-quit now to test interruption recovery",
               pause->count(), source_id);
    asio::steady_timer timer(co_await asio::this_coro::executor, *pause);
    asio::error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

// A walk that could not read part of the tree must not delete the rows
// under the parts it missed (their tags and labels would go with them); the
// folder pass keeps the folder rows for the same reason.
void log_skipped_sweep(const RunContext& run, std::uint64_t unreadable, std::int64_t generation) {
    support::log::get(LOG_TARGET)
        ->warn("Refresh of source {} ({}) skipped the stale-file sweep: the walk could not read {} entr{} (almost "
               "always permission-denied directories), so this index is INCOMPLETE and rows under those "
               "directories were not re-stamped. They were kept rather than deleted — deleting them would destroy "
               "their tags and colour labels via cascade. `current_generation` is left unbumped; the next refresh "
               "stamps a generation above {} and will sweep once the whole tree is readable. Until then the index "
               "may list files that no longer exist.",
               run.request.source_id, run.request.root_path, unreadable, unreadable == 1 ? "y" : "ies", generation);
}

// The source's stored count (never negative), or the upserted total when it cannot be read.
std::uint64_t stored_file_count(const RunContext& run, std::uint64_t fallback) {
    auto count = run.services.db.with_connection(
        [&](persistence::Connection& conn) { return persistence::counts::cached_count(conn, run.request.source_id); });
    if (!count) return fallback;
    return *count < 0 ? 0 : static_cast<std::uint64_t>(*count);
}

} // namespace

asio::awaitable<PhaseResult> walk_then_reconcile_and_insert(RunContext& run) {
    auto framing = read_generation_watermark(run.services.db, run.request.source_id);
    if (!framing) co_return std::unexpected(framing.error().display());
    const std::int64_t generation = framing->generation;
    const std::int64_t watermark = framing->watermark;

    auto timeout = walk_stall_timeout();
    auto monitor = std::make_shared<walker::WalkMonitor>();
    auto walking = await_walk_with_heartbeat<CollectedTree>(start_collecting_walk(run, monitor), monitor, timeout);
    auto walked = co_await std::move(walking);
    if (!walked) co_return std::unexpected(walked.error());
    if (run.cancelled()) co_return std::unexpected(CANCELLED);
    // A walk told to stop returns what it had; nothing partial is reconciled.
    if (monitor->stop_requested()) co_return std::unexpected(stall_message(timeout));
    auto& files = walked->files;

    // Before any row is rewritten: the stored size and time are what it compares.
    auto archive_ids = unchanged_archives(run, files);
    auto upserting = upsert_slices(run, files, generation);
    auto upserted = co_await std::move(upserting);
    if (!upserted) co_return std::unexpected(upserted.error());
    if (!archive_ids.empty()) {
        auto restamp = run_step(*run.services.blocking, "Archive re-stamp", [&] {
            return restamp_unchanged_archive_contents(run.services.db, run.request.source_id, generation, archive_ids);
        });
        auto restamped = co_await std::move(restamp);
        if (!restamped) co_return std::unexpected(restamped.error());
    }

    co_await presweep_pause(run.request.source_id);
    if (run.cancelled()) co_return std::unexpected(CANCELLED);
    if (walked->skips.unreadable > 0) {
        log_skipped_sweep(run, walked->skips.unreadable, generation);
    } else {
        auto sweep = run_step(*run.services.blocking, "Sweep", [&] {
            return sweep_stale_files(run.services.db, run.request.source_id, generation, watermark);
        });
        auto swept = co_await std::move(sweep);
        if (!swept) co_return std::unexpected(swept.error());
    }
    co_return WrittenTree{stored_file_count(run, walked->file_count), std::move(walked->directories),
                          walked->skips.unreadable > 0};
}

} // namespace quillmoor::indexer::source_sync::detail
