/*
 * Gives unused pages of the SQLite catalogue back to the file system, in small steps or by a full
 * VACUUM. The gated entry point reads the page counts, stops if reclaiming is not worthwhile, and
 * lets the file's auto_vacuum mode choose the path: steps for incremental mode, otherwise a VACUUM
 * that first has to pass a check against free disk space. Both paths run a truncating WAL
 * checkpoint before the second size reading, since the main file shrinks only when the WAL is
 * written back.
 */
#include "persistence/space_reclaim.hpp"

#include <system_error>

#include <fmt/format.h>

#include "persistence/job_thread.hpp"
#include "persistence/store.hpp"
#include "platform/sys_space.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::store {

namespace {

// analysis_limit has to come first, as it bounds the rows that optimize examines per index. The
// vacuum step frees at most 2000 pages, about 8 MB at 4096 bytes a page, and does nothing unless
// the file is in incremental mode.
constexpr const char* PERIODIC_PASS = "PRAGMA analysis_limit = 400; PRAGMA optimize; PRAGMA incremental_vacuum(2000);";

DbResult<PageStats> read_page_stats(Connection& c) {
    PageStats stats;
    stats.page_size = TRY(c.query_value<std::int64_t>("PRAGMA page_size"));
    stats.page_count = TRY(c.query_value<std::int64_t>("PRAGMA page_count"));
    stats.freelist_count = TRY(c.query_value<std::int64_t>("PRAGMA freelist_count"));
    return stats;
}

// The main file only; its WAL is checkpointed away before the second reading.
std::uint64_t file_size_or(const std::filesystem::path& path, std::uint64_t fallback) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    return ec ? fallback : static_cast<std::uint64_t>(size);
}

std::expected<std::uint64_t, std::string> available_in_catalogue_folder(const Database& db) {
    auto available = platform::sys::available_bytes(catalogue_folder(db.path()).string());
    if (!available) return std::unexpected(available.error().message);
    return *available;
}

DbResult<void> checkpoint(const Database& db) {
    return db.with_connection_mut([](Connection& c) { return c.execute_batch("PRAGMA wal_checkpoint(TRUNCATE);"); });
}

// VACUUM writes its temporary copy beside the catalogue, in the folder whose
// free space the gate measured; memory is restored whatever happens.
DbResult<void> vacuum_in_catalogue_folder(const Database& db) {
    std::string folder = temp_store_directory_literal(catalogue_folder(db.path()));
    return db.with_connection_mut([&](Connection& c) -> DbResult<void> {
        TRY(c.execute_batch(fmt::format("PRAGMA temp_store = FILE; PRAGMA temp_store_directory = '{}';", folder)));
        auto rewritten = c.execute_batch("VACUUM;");
        // In WAL mode the rebuilt pages land in the WAL, and the main file keeps its old size
        // until this checkpoint. The result is held back so that the temp settings are restored
        // before it is returned.
        if (rewritten) rewritten = c.execute_batch("PRAGMA wal_checkpoint(TRUNCATE);");
        (void)c.execute_batch("PRAGMA temp_store = MEMORY; PRAGMA temp_store_directory = '';");
        return rewritten;
    });
}

std::expected<ReclaimOutcome, std::string> reclaim_by_vacuum(const Database& db, const PageStats& stats,
                                                             ReclaimTrigger trigger) {
    std::uint64_t live = live_bytes(stats);
    auto available = TRY(available_in_catalogue_folder(db));
    // A refusal by the gate is an ordinary outcome with its reason, not an error.
    if (auto skipped = vacuum_gate(live, available, trigger)) return *skipped;
    std::uint64_t before = file_size_or(db.path(), 0);
    TRY_MSG(vacuum_in_catalogue_folder(db));
    // If the size cannot be read now, `before` stands in for it and the result shows no gain.
    return ReclaimDone{before, file_size_or(db.path(), before)};
}

} // namespace

DbResult<PageStats> page_stats(const Database& db) { return db.with_connection_mut(read_page_stats); }

DbResult<AutoVacuumMode> auto_vacuum_mode(const Database& db) {
    auto value = TRY(db.with_connection_mut([](Connection& c) { return c.query_value<std::int64_t>("PRAGMA auto_vacuum"); }));
    return auto_vacuum_mode_from(value);
}

std::expected<CompactionEstimate, std::string> compaction_estimate(const Database& db) {
    auto stats = TRY_MSG(page_stats(db));
    auto available = TRY(available_in_catalogue_folder(db));
    auto mode = TRY_MSG(auto_vacuum_mode(db));
    return estimate_compaction(stats, available, mode);
}

std::expected<ReclaimDone, std::string> reclaim_incrementally(const Database& db, std::int64_t pages_per_step) {
    std::uint64_t before = file_size_or(db.path(), 0);
    std::string step = fmt::format("PRAGMA incremental_vacuum({});", pages_per_step);
    for (;;) {
        // Each step takes the writer anew, so other writers can get in between. With 5000 free
        // pages and 2000 per step the readings are 5000, 3000, 1000 and 0, and the last ends the
        // loop.
        auto stats = TRY_MSG(page_stats(db));
        if (stats.freelist_count == 0) break;
        TRY_MSG(db.with_connection_mut([&](Connection& c) { return c.execute_batch(step); }));
        auto after = TRY_MSG(page_stats(db));
        // Stops when a step brought no progress, for instance because the file is not in
        // incremental mode or others freed as many pages meanwhile; without this the loop might
        // not end.
        if (after.freelist_count >= stats.freelist_count) break;
        jobs::give_way_to_other_writers();
    }
    TRY_MSG(checkpoint(db));
    return ReclaimDone{before, file_size_or(db.path(), before)};
}

std::expected<ReclaimOutcome, std::string> reclaim_disk_space_gated(const Database& db, ReclaimTrigger trigger) {
    auto stats = TRY_MSG(page_stats(db));
    if (!worth_reclaiming(stats)) return ReclaimSkipped{ReclaimSkip::NotWorthwhile, 0, 0};
    auto mode = TRY_MSG(auto_vacuum_mode(db));
    // incremental_vacuum has no effect in the other modes, which leaves VACUUM as their way to
    // shrink the file.
    if (mode != AutoVacuumMode::Incremental) return reclaim_by_vacuum(db, stats, trigger);
    auto done = TRY(reclaim_incrementally(db));
    return done;
}

DbResult<void> run_periodic_maintenance(const Database& db) {
    return db.with_connection_mut([](Connection& c) { return c.execute_batch(PERIODIC_PASS); });
}

} // namespace quillmoor::persistence::store
