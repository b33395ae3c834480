/*
 * Plain arithmetic on page counts and byte sizes that neither queries the database nor touches the
 * disk. Signed page counts become unsigned byte counts, live bytes become the free space a rewrite
 * needs, and the gate and the estimate compare that with what is available. Both go through
 * needed_bytes, so they use the same formula for a rewrite.
 */
#include "maintenance/reclaim_gates.hpp"

#include <nlohmann/json.hpp>

#include <limits>

namespace quillmoor::persistence::store {

namespace {

constexpr auto U64_MAX = std::numeric_limits<std::uint64_t>::max();

std::uint64_t non_negative(std::int64_t value) { return value < 0 ? 0 : static_cast<std::uint64_t>(value); }

} // namespace

nlohmann::ordered_json to_json(const CompactionEstimate& estimate) {
    return {{"reclaimableBytes", estimate.reclaimable_bytes},
            {"liveBytes", estimate.live_bytes},
            {"availableBytes", estimate.available_bytes},
            {"neededBytes", estimate.needed_bytes},
            {"fits", estimate.fits}};
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    // The division finds an overflow without causing one; a is checked first because it is the
    // divisor.
    if (a != 0 && b > U64_MAX / a) return U64_MAX;
    return a * b;
}

std::uint64_t reclaimable_bytes(const PageStats& stats) {
    return saturating_mul(non_negative(stats.page_size), non_negative(stats.freelist_count));
}

std::uint64_t live_bytes(const PageStats& stats) {
    // 1,000 pages with 200 free leave 800 in use, which is 3,276,800 bytes at a page size of
    // 4,096.
    std::int64_t in_use = stats.page_count > stats.freelist_count ? stats.page_count - stats.freelist_count : 0;
    return saturating_mul(non_negative(stats.page_size), non_negative(in_use));
}

std::uint64_t needed_bytes(std::uint64_t live, AutoVacuumMode mode) {
    if (mode == AutoVacuumMode::Incremental) return 0;
    // Multiplied before dividing so that the integer division loses less: 5 GiB live gives 6 GiB
    // here and 7 GiB with the headroom.
    std::uint64_t scaled = saturating_mul(live, 12) / 10;
    return scaled > U64_MAX - VACUUM_EXTRA_BYTES ? U64_MAX : scaled + VACUUM_EXTRA_BYTES;
}

// The threshold itself counts: 65,536 free pages of 4,096 bytes are exactly 256 MiB and pass,
// 65,535 do not.
bool worth_reclaiming(const PageStats& stats) { return reclaimable_bytes(stats) >= RECLAIM_WORTH_BYTES; }

std::optional<ReclaimSkipped> vacuum_gate(std::uint64_t live, std::uint64_t available, ReclaimTrigger trigger) {
    // Tested before the disk, so an automatic reclaim above the cap reports the size even when
    // space is short too. Exactly 4 GiB still passes.
    if (trigger == ReclaimTrigger::Automatic && live > AUTOMATIC_VACUUM_LIVE_CAP)
        return ReclaimSkipped{ReclaimSkip::LiveDataTooLarge, 0, 0};
    std::uint64_t needed = needed_bytes(live, AutoVacuumMode::None);
    if (available < needed) return ReclaimSkipped{ReclaimSkip::InsufficientDisk, needed, available};
    return std::nullopt;
}

CompactionEstimate estimate_compaction(const PageStats& stats, std::uint64_t available, AutoVacuumMode mode) {
    CompactionEstimate estimate{reclaimable_bytes(stats), live_bytes(stats), available, 0, false};
    estimate.needed_bytes = needed_bytes(estimate.live_bytes, mode);
    estimate.fits = available >= estimate.needed_bytes;
    return estimate;
}

std::filesystem::path catalogue_folder(const std::filesystem::path& catalogue) {
    auto folder = catalogue.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

} // namespace quillmoor::persistence::store
