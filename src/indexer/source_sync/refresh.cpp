#include <algorithm>
#include <memory>
#include <span>

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>

#include "indexer/source_sync/env_millis.hpp"
#include "indexer/source_sync/index_reads.hpp"
#include "indexer/source_sync/index_writes.hpp"
#include "indexer/source_sync/progress_events.hpp"
#include "indexer/source_sync/streamed_chunks.hpp"
#include "indexer/source_sync/walk_stall.hpp"
#include "indexer/source_sync/walk_wait.hpp"
#include "persistence/sources/counts.hpp"
#include "support/events.hpp"
#include "support/log.hpp"

namespace quillmoor::indexer::source_sync::detail {

namespace {

// The stored archives, read before any row is rewritten: their stored size
// and time are what the walk is compared with. A failed read keeps none.
UnchangedArchives read_archives(const RunContext& run) {
    auto found = run.services.db.with_connection(
        [&](persistence::Connection& conn) { return UnchangedArchives::read(conn, run.request.source_id); });
    return found ? std::move(*found) : UnchangedArchives{};
}

// The walk's own progress: files collected so far, per chunk.
ChunkSeen walk_progress(const RunContext& run) {
    return [emitter = run.services.emitter, source_id = run.request.source_id,
            seen = std::uint64_t{0}](const Chunk& chunk) mutable {
        seen += chunk.size();
        emit_progress(*emitter, progress_of(source_id, seen));
    };
}

// The upserts' progress ("files upserted so far" per slice) is sent once the
// walk has reported its last chunk, so the interface still sees the walk's
// count climb and then the written count, as when the two ran one after
// the other.
void emit_upsert_progress(const RunContext& run, const std::vector<std::size_t>& slices) {
    std::uint64_t total = 0;
    for (auto size : slices) {
        total += size;
        emit_progress(*run.services.emitter, progress_of(run.request.source_id, total));
    }
}

// The chunk without its entries at claimed paths, whose paths go to
// `claimed`; `kept` holds what is left while the span is in use.
std::span<const walker::FileEntry> without_claimed(std::span<const walker::FileEntry> chunk,
                                                   const operations::lock::ClaimedPaths* claims,
                                                   std::vector<walker::FileEntry>& kept,
                                                   std::vector<std::string>& claimed) {
    if (!claims || claims->empty()) return chunk;
    auto at_claimed = [claims](const walker::FileEntry& entry) { return claims->claimed(entry.path); };
    auto first = std::find_if(chunk.begin(), chunk.end(), at_claimed);
    if (first == chunk.end()) return chunk;
    kept.assign(chunk.begin(), first);
    claimed.push_back(first->path);
    for (auto entry = std::next(first); entry != chunk.end(); ++entry) {
        if (at_claimed(*entry))
            claimed.push_back(entry->path);
        else
            kept.push_back(*entry);
    }
    return kept;
}

// A file operation writes the rows of the paths it has claimed: the walk
// only stamps the rows already there. A path with none yet (a file renamed
// on disk before its row) is noted, for the sweep to keep the row the
// operation puts there.
std::expected<void, std::string> stamp_claimed(const RunContext& run, const std::vector<std::string>& claimed,
                                               std::int64_t generation, std::vector<std::string>& rowless) {
    if (claimed.empty()) return {};
    auto missing = stamp_rows_at(run.services.db, run.request.source_id, claimed, generation);
    if (!missing) return std::unexpected(missing.error().display());
    rowless.insert(rowless.end(), missing->begin(), missing->end());
    return {};
}

// Walks and upserts at once; the walk's outcome, or the message the run ends with.
asio::awaitable<std::expected<walker::WalkOutcome, std::string>>
walk_and_upsert(RunContext& run, std::int64_t generation, UnchangedArchives& archives, UnchangedRows& unchanged,
                std::uint64_t& upserted, std::vector<std::string>& rowless) {
    auto channel = std::make_shared<ChunkChannel>(CHUNKS_IN_FLIGHT);
    auto monitor = std::make_shared<walker::WalkMonitor>();
    auto walk = start_streaming_walk(run, channel, monitor, walk_progress(run));
    auto upsert = [&run, &archives, &unchanged, &rowless, generation](ChunkGroup& group) -> WriteResult {
        std::vector<walker::FileEntry> kept;
        std::vector<std::string> claimed;
        auto seen = [&](std::optional<std::span<const walker::FileEntry>> chunk) {
            if (!chunk) return chunk;
            archives.observe(*chunk);
            return std::optional(without_claimed(*chunk, run.services.claims.get(), kept, claimed));
        };
        auto written = upsert_file_chunks_into_db(
            run.services.db, run.request.source_id, *seen(group.first()),
            [&group, &seen] { return seen(group.next()); }, generation, unchanged);
        if (!written) return written;
        return stamp_claimed(run, claimed, generation, rowless);
    };
    std::vector<std::size_t> slices;
    auto note = [&slices](const std::vector<std::size_t>& sizes) {
        slices.insert(slices.end(), sizes.begin(), sizes.end());
    };
    auto upserting = write_streamed_chunks(run, channel, monitor, "Upsert", upsert, note);
    auto written = co_await std::move(upserting);
    channel->close_receiver();
    // A stall or a failed write leaves the walk to end by itself at its next hand-off.
    if (!written) co_return std::unexpected(written.error());
    upserted = *written;
    auto walk_end = await_walk_end(std::move(walk));
    auto walked = co_await std::move(walk_end);
    emit_upsert_progress(run, slices);
    if (run.cancelled()) co_return std::unexpected(CANCELLED);
    if (!walked) co_return std::unexpected(walked.error());
    // A walk told to stop returns what it had: what was written stays, nothing is swept.
    if (monitor->stop_requested()) co_return std::unexpected(stall_message(walk_stall_timeout()));
    co_return std::move(*walked);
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

// What the sweep keeps: the rows of paths claimed when it runs (the
// operation has not written them yet), and those now at the paths the walk
// found claimed without a row (the operation has written them since).
std::function<KeptPaths()> kept_paths(const RunContext& run, const std::vector<std::string>& rowless) {
    auto claims = run.services.claims;
    if (!claims) return {};
    return [claims, &rowless] {
        auto now = claims->snapshot();
        KeptPaths kept{std::move(now.files), std::move(now.trees)};
        kept.files.insert(kept.files.end(), rowless.begin(), rowless.end());
        return kept;
    };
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

    auto archives = read_archives(run);
    std::uint64_t upserted = 0;
    std::vector<std::string> rowless;
    UnchangedRows unchanged;
    auto walking = walk_and_upsert(run, generation, archives, unchanged, upserted, rowless);
    auto walked = co_await std::move(walking);
    if (!walked) co_return std::unexpected(walked.error());
    if (auto archive_ids = archives.ids(); !archive_ids.empty()) {
        auto restamp = run_step(*run.services.blocking, "Archive re-stamp", [&] {
            return restamp_unchanged_archive_contents(run.services.db, run.request.source_id, generation, archive_ids);
        });
        auto restamped = co_await std::move(restamp);
        if (!restamped) co_return std::unexpected(restamped.error());
    }

    co_await presweep_pause(run.request.source_id);
    if (run.services.before_sweep) run.services.before_sweep();
    if (run.cancelled()) co_return std::unexpected(CANCELLED);
    // Sweeping after a walk of a vanished root would delete what it never reached.
    if (run.root_left()) co_return std::unexpected(ROOT_LEFT_DURING_WALK);
    const auto unreadable = walked->skips.unreadable;
    if (unreadable > 0) {
        log_skipped_sweep(run, unreadable, generation);
    } else {
        auto sweep = run_step(*run.services.blocking, "Sweep", [&] {
            return sweep_stale_files(run.services.db, run.request.source_id, generation, watermark, unchanged,
                                     kept_paths(run, rowless));
        });
        auto swept = co_await std::move(sweep);
        if (!swept) co_return std::unexpected(swept.error());
    }
    co_return WrittenTree{stored_file_count(run, upserted), std::move(walked->directories), unreadable > 0};
}

} // namespace quillmoor::indexer::source_sync::detail
