#pragma once

// "startup_sync": after the application starts, every local source is
// watched again and refreshed, at most three at a time, except sources that
// were indexed so recently, against how long their last index took, that a
// walk would find little: those are only watched.

#include <cstdint>
#include <optional>

#include "support/json.hpp"

namespace quillmoor::commands::source {

// Only sources whose last index took at least this long may be skipped.
inline constexpr std::int64_t SKIP_MIN_DURATION_MS = 5000;
// A source is skipped while less than this many index durations have passed.
inline constexpr std::int64_t SKIP_WINDOW_FACTOR = 4;
// Refreshes that run at once.
inline constexpr std::size_t STARTUP_REFRESH_PERMITS = 3;

struct StartupSyncResult {
    std::uint64_t sources_synced = 0;  // refreshes that succeeded
    std::uint64_t sources_failed = 0;  // refreshes that failed, were cancelled or stopped abnormally
    std::uint64_t sources_skipped = 0; // sources only watched again
    std::uint64_t duration_ms = 0;
};

// {"sourcesSynced", "sourcesFailed", "sourcesSkipped", "durationMs"}.
void to_json(support::json::OrderedJson& j, const StartupSyncResult& result);

// True when a source last synchronised at `last_synced_at` (Unix seconds)
// after an index of `last_duration_ms` needs no walk at `now`. A last time in
// the future never skips.
bool skip_startup_refresh(std::int64_t now, std::optional<std::int64_t> last_synced_at,
                          std::optional<std::int64_t> last_duration_ms);

} // namespace quillmoor::commands::source
