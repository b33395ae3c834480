/*
 * Decides when a silent walk counts as stalled. The limit comes from the environment or a default,
 * and a StallClock measures one wait against it, using the walk monitor's start as the zero point
 * of its times.
 */
#include "indexer/source_sync/walk_stall.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

namespace quillmoor::indexer::source_sync {

namespace {

std::uint64_t elapsed_ms(const walker::WalkMonitor& monitor) {
    auto elapsed = walker::WalkMonitor::Clock::now() - monitor.start();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// Seconds past this cannot be turned into milliseconds or a deadline; they mean "never".
constexpr std::uint64_t MAX_STALL_SECS = std::numeric_limits<std::int64_t>::max() / 1000 / 1000;

} // namespace

std::chrono::seconds parse_walk_stall_secs(const char* value) {
    if (!value) return DEFAULT_WALK_STALL;
    std::string_view text(value);
    if (text.starts_with('+')) text.remove_prefix(1);
    // After one optional plus sign only digits pass: "+90" gives 90 seconds, while "", "-5", "1.5"
    // and "++5" give the default.
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return DEFAULT_WALK_STALL;
    std::uint64_t seconds = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // Zero and numbers too large for 64 bits fall back to the default; a number that fits but
    // exceeds the maximum is lowered to it, so the later multiplication by 1000 cannot overflow.
    if (error != std::errc{} || end != text.data() + text.size() || seconds == 0) return DEFAULT_WALK_STALL;
    return std::chrono::seconds(static_cast<std::int64_t>(std::min(seconds, MAX_STALL_SECS)));
}

std::chrono::seconds walk_stall_timeout() { return parse_walk_stall_secs(std::getenv("QUILLMOOR_WALK_STALL_SECS")); }

std::string stall_message(std::chrono::seconds timeout) {
    return fmt::format("Indexing stalled: no filesystem progress for {}s. A file or folder under this source may be "
                       "locked, offline, or inaccessible.",
                       timeout.count());
}

std::string walk_task_failed(std::string_view cause) { return fmt::format("Walk task failed: {}", cause); }

StallClock::StallClock(const walker::WalkMonitor& monitor, std::chrono::seconds timeout)
    : m_monitor(monitor), m_wait_started_ms(elapsed_ms(monitor)),
      m_limit_ms(static_cast<std::uint64_t>(timeout.count()) * 1000) {}

bool StallClock::stalled() const {
    // Silence counts from the later of the wait's start and the last activity, so time the run
    // spent writing is not held against the walk. With a 60 s limit, a wait begun at 100000 ms and
    // last activity at 20000 ms, the stall comes at 160000 ms.
    std::uint64_t since = std::max(m_wait_started_ms, m_monitor.last_activity_ms());
    std::uint64_t now = elapsed_ms(m_monitor);
    // The first test keeps the unsigned subtraction from wrapping round to a huge value.
    return now > since && now - since >= m_limit_ms;
}

} // namespace quillmoor::indexer::source_sync
