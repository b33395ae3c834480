/*
 * Hands out numbered names one call at a time, then a single name stamped with the clock, and
 * after that nothing.
 */
#include "support/keep_both_names.hpp"

#include <chrono>
#include <limits>

#include <fmt/format.h>

namespace quillmoor::support::keep_both {

std::uint64_t now_ms() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
    // A negative count cast to unsigned would wrap to a huge number.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// With max 3 the numbers are 2, 3 and 4; with max 0 the last number is 1, below the first, so the
// stamped name comes at once.
Candidates::Candidates(std::string stem, std::string extension, std::uint32_t max)
    : m_stem(std::move(stem)), m_extension(std::move(extension)),
      m_last(max == std::numeric_limits<std::uint32_t>::max() ? max : std::uint64_t{max} + 1) {}

std::optional<std::string> Candidates::next() {
    if (m_next <= m_last) return fmt::format("{} ({}){}", m_stem, m_next++, m_extension);
    if (m_stamped) return std::nullopt;
    m_stamped = true;
    return fmt::format("{} ({}){}", m_stem, now_ms(), m_extension);
}

Candidates candidates_from(std::string stem, std::string extension, std::uint32_t max) {
    return Candidates(std::move(stem), std::move(extension), max);
}

} // namespace quillmoor::support::keep_both
