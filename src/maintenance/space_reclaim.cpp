/*
 * Shrinks the catalogue file when its free pages are worth the effort. reclaim_disk_space_gated
 * reads the page counts, returns a skip below the threshold, and then chooses by auto-vacuum mode:
 * small steps in Incremental mode, otherwise a full rewrite behind vacuum_gate. Both ways read the
 * file size before and after and return the two sizes, not the difference. compaction_estimate
 * works from the same page counts and free space but reclaims nothing.
 */
#include "maintenance/space_reclaim.hpp"

#include <system_error>

#include "persistence/db/database.hpp"
#include "persistence/db/space.hpp"
#include "persistence/db/transaction.hpp"
#include "platform/sys_space.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::store {

namespace {

// The main file only; its WAL is checkpointed away before the second reading.
std::uint64_t file_size_or(const std::filesystem::path& path, std::uint64_t fallback) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    // The error_code overload reports a failure without throwing, so an unreadable size does not
    // turn a finished reclaim into a failed one.
    return ec ? fallback : static_cast<std::uint64_t>(size);
}

std::expected<std::uint64_t, std::string> available_in_catalogue_folder(const Database& db) {
    auto available = platform::sys::available_bytes(catalogue_folder(db.path()).string());
    if (!available) return std::unexpected(available.error().message);
    return *available;
}

// The full rewrite keeps its temporary copy beside the catalogue, in the folder whose
// free space the gate measured.
std::expected<ReclaimOutcome, std::string> reclaim_by_vacuum(const Database& db, const PageStats& stats,
                                                             ReclaimTrigger trigger) {
    std::uint64_t live = live_bytes(stats);
    auto available = TRY(available_in_catalogue_folder(db));
    // The gate comes before the rewrite starts, so a skip leaves the file as it was.
    if (auto skipped = vacuum_gate(live, available, trigger)) return *skipped;
    std::uint64_t before = file_size_or(db.path(), 0);
    TRY_MSG(vacuum_with_temp_folder(db, catalogue_folder(db.path())));
    // If this reading fails, the earlier size stands in for it and the reclaim shows no gain
    // instead of a false one.
    return ReclaimDone{before, file_size_or(db.path(), before)};
}

} // namespace

std::expected<CompactionEstimate, std::string> compaction_estimate(const Database& db) {
    auto stats = TRY_MSG(page_stats(db));
    auto available = TRY(available_in_catalogue_folder(db));
    auto mode = TRY_MSG(auto_vacuum_mode(db));
    return estimate_compaction(stats, available, mode);
}

std::expected<ReclaimDone, std::string> reclaim_incrementally(const Database& db, std::int64_t pages_per_step) {
    std::uint64_t before = file_size_or(db.path(), 0);
    for (;;) {
        auto stats = TRY_MSG(page_stats(db));
        // With 120,000 free pages, steps of 50,000 leave 70,000, then 20,000, then 0, provided
        // each step frees its full count and nothing else changes the list.
        if (stats.freelist_count == 0) break;
        TRY_MSG(incremental_vacuum_step(db, pages_per_step));
        auto after = TRY_MSG(page_stats(db));
        // Ends the loop when a step made no headway, which also happens if other writers free as
        // many pages meanwhile. Without this it could run for ever.
        if (after.freelist_count >= stats.freelist_count) break;
        persistence::give_way_to_other_writers();
    }
    // Has to come before the last size reading: in WAL mode the main file gets shorter only once
    // the log is checkpointed into it.
    TRY_MSG(checkpoint(db));
    return ReclaimDone{before, file_size_or(db.path(), before)};
}

std::expected<ReclaimOutcome, std::string> reclaim_disk_space_gated(const Database& db, ReclaimTrigger trigger) {
    auto stats = TRY_MSG(page_stats(db));
    // Decided on page counts alone, before the mode or the disk's free space is looked up.
    if (!worth_reclaiming(stats)) return ReclaimSkipped{ReclaimSkip::NotWorthwhile, 0, 0};
    auto mode = TRY_MSG(auto_vacuum_mode(db));
    if (mode != AutoVacuumMode::Incremental) return reclaim_by_vacuum(db, stats, trigger);
    auto done = TRY(reclaim_incrementally(db));
    return done;
}

} // namespace quillmoor::persistence::store
