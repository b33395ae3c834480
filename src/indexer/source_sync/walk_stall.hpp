#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "indexer/walker/walk_monitor.hpp"

namespace quillmoor::indexer::source_sync {

inline constexpr std::chrono::seconds DEFAULT_WALK_STALL{180};

// How long a walk may go without progress: QUILLMOOR_WALK_STALL_SECS in whole
// seconds; unset, unreadable or 0 give 180 s. Read anew on every call.
std::chrono::seconds walk_stall_timeout();

// The rule behind walk_stall_timeout for one value of the variable (null: unset):
// an optional "+" and decimal digits only, within 64 bits, not 0.
std::chrono::seconds parse_walk_stall_secs(const char* value);

// "Indexing stalled: no filesystem progress for {}s. ..."
std::string stall_message(std::chrono::seconds timeout);

// "Walk task failed: {}"
std::string walk_task_failed(std::string_view cause);

// Tracks one wait on a walk: progress is a chunk handed over or a directory the
// walk finished (WalkMonitor), counted from the later of the wait's start and
// the walk's latest activity, so a large tree with few files is not stalled.
class StallClock {
public:
    StallClock(const walker::WalkMonitor& monitor, std::chrono::seconds timeout);

    // True once neither the wait's start nor any activity lies within the time-out.
    bool stalled() const;

private:
    const walker::WalkMonitor& m_monitor;
    std::uint64_t m_wait_started_ms;
    std::uint64_t m_limit_ms;
};

} // namespace quillmoor::indexer::source_sync
