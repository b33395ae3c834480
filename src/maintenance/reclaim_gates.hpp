#pragma once

// The arithmetic that decides whether and how free pages go back to the
// disk, kept apart from the catalogue so its boundaries can be checked
// directly. Every product saturates at the largest 64-bit value.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "persistence/db/space.hpp"

namespace quillmoor::persistence::store {

// Free pages worth giving back: 256 MiB.
inline constexpr std::uint64_t RECLAIM_WORTH_BYTES = 268'435'456;
// Live data above which an automatic reclaim does not rewrite the file: 4 GiB.
inline constexpr std::uint64_t AUTOMATIC_VACUUM_LIVE_CAP = 4'294'967'296;
// Headroom a rewrite needs beyond 1.2 times the live data: 1 GiB.
inline constexpr std::uint64_t VACUUM_EXTRA_BYTES = 1'073'741'824;
// Pages returned per incremental step.
inline constexpr std::int64_t INCREMENTAL_STEP_PAGES = 50'000;

// Who asked for a reclaim: only automatic ones respect the live-data cap.
enum class ReclaimTrigger { Automatic, Manual };

// Why a reclaim did not run.
enum class ReclaimSkip { NotWorthwhile, InsufficientDisk, LiveDataTooLarge };

// The catalogue file's size before and after a reclaim that ran.
struct ReclaimDone {
    std::uint64_t bytes_before = 0;
    std::uint64_t bytes_after = 0;
    bool operator==(const ReclaimDone&) const = default;
};

// A reclaim that did not run; the byte counts are set only for InsufficientDisk.
struct ReclaimSkipped {
    ReclaimSkip reason = ReclaimSkip::NotWorthwhile;
    std::uint64_t needed_bytes = 0;
    std::uint64_t available_bytes = 0;
    bool operator==(const ReclaimSkipped&) const = default;
};

using ReclaimOutcome = std::variant<ReclaimDone, ReclaimSkipped>;

// What the preferences pane shows about a compaction.
struct CompactionEstimate {
    std::uint64_t reclaimable_bytes = 0;
    std::uint64_t live_bytes = 0;
    std::uint64_t available_bytes = 0;
    std::uint64_t needed_bytes = 0;
    bool fits = false;
    bool operator==(const CompactionEstimate&) const = default;
};

// {"reclaimableBytes", "liveBytes", "availableBytes", "neededBytes", "fits"}.
nlohmann::ordered_json to_json(const CompactionEstimate& estimate);

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b);
// page_size × freelist_count.
std::uint64_t reclaimable_bytes(const PageStats& stats);
// page_size × (page_count − freelist_count), the difference at least 0.
std::uint64_t live_bytes(const PageStats& stats);
// The free space a rewrite needs: live × 12 / 10 + 1 GiB; 0 in Incremental mode.
std::uint64_t needed_bytes(std::uint64_t live, AutoVacuumMode mode);

// False when the free pages come to less than 256 MiB (a product too large
// for 64 bits is worth it).
bool worth_reclaiming(const PageStats& stats);

// The gate before a full rewrite: a skip, or nothing when the rewrite may run.
std::optional<ReclaimSkipped> vacuum_gate(std::uint64_t live, std::uint64_t available, ReclaimTrigger trigger);

CompactionEstimate estimate_compaction(const PageStats& stats, std::uint64_t available, AutoVacuumMode mode);

// The catalogue file's folder, "." when the path has none.
std::filesystem::path catalogue_folder(const std::filesystem::path& catalogue);

} // namespace quillmoor::persistence::store
