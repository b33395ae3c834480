#pragma once

// Giving free pages inside the catalogue file back to the disk, when it
// pays and the disk has room. The incremental path takes the writer lock
// once per step so other writes interleave, while a full rewrite holds it for the
// whole rewrite.

#include <cstdint>
#include <expected>
#include <string>

#include "maintenance/reclaim_gates.hpp"

namespace quillmoor::persistence::store {

class Database;

// Page counts, the free space of the catalogue's folder and the mode, as
// the estimate the preferences pane shows; or the first failure's text.
std::expected<CompactionEstimate, std::string> compaction_estimate(const Database& db);

// Returns free pages to the disk when at least 256 MiB are free: step by
// step in Incremental mode, otherwise by a full rewrite when the disk has room (and,
// for an automatic reclaim, the live data is at most 4 GiB). Gives the
// outcome or the first failure's text.
std::expected<ReclaimOutcome, std::string> reclaim_disk_space_gated(const Database& db, ReclaimTrigger trigger);

// The incremental path alone: steps of `pages_per_step` until the free list
// is empty or a step frees nothing, then a WAL checkpoint.
std::expected<ReclaimDone, std::string> reclaim_incrementally(const Database& db,
                                                              std::int64_t pages_per_step = INCREMENTAL_STEP_PAGES);

} // namespace quillmoor::persistence::store
