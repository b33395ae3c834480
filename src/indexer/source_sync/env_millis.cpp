/*
 * Turns an environment variable's text into an optional pause in milliseconds, treating unusable
 * text the same as an unset variable.
 */
#include "indexer/source_sync/env_millis.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace quillmoor::indexer::source_sync {

std::optional<std::chrono::milliseconds> parse_pause_millis(const char* value) {
    if (!value) return std::nullopt;
    std::string_view text(value);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::uint64_t millis = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), millis);
    // "0" and "+000" give no pause, and neither does 18446744073709551616, one past the 64-bit
    // range, which from_chars reports as an error.
    if (error != std::errc{} || end != text.data() + text.size() || millis == 0) return std::nullopt;
    // Past this a sleep cannot be represented; it is as good as forever.
    constexpr std::uint64_t longest = std::numeric_limits<std::int64_t>::max() / 1000000;
    // The cap is 9223372036854 ms, the most whose nanosecond count still fits a signed 64-bit
    // integer.
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(millis, longest)));
}

std::optional<std::chrono::milliseconds> pause_from_env(const char* variable) {
    return parse_pause_millis(std::getenv(variable));
}

} // namespace quillmoor::indexer::source_sync
