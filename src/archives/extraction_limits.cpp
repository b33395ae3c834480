/*
 * Keeps the running count of what one extraction has used and refuses the step that goes past a
 * limit. Entries are judged by number and declared size, data by the bytes that really arrive, and
 * the free space of the target volume is read again after enough of them. That reading also sets
 * the reserve, which decides how many bytes may pass before the next one.
 */
#include "archives/extraction_limits.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/sys_space.hpp"

namespace quillmoor::archives {

namespace {

// Free space is read again after this many bytes, or half the reserve when
// that is less, so a bomb cannot run past the reserve between two checks.
constexpr std::uint64_t FREE_SPACE_CHECK_BYTES = 64ull << 20;
// Until the first check the reserve is 0, and without this floor the free space would be read for
// every block.
constexpr std::uint64_t FEWEST_CHECK_BYTES = 64ull << 10;

ArchiveError member_too_large(std::string_view member, std::uint64_t limit) {
    return ArchiveError::limit(
        fmt::format("{} is larger than the {} limit for one file", member, describe_bytes(limit)));
}

} // namespace

ExtractionBudget::ExtractionBudget(const ExtractionLimits& limits, std::string target)
    : m_limits(limits), m_target(std::move(target)) {}

ArchiveResult<void> ExtractionBudget::admit_entry(std::string_view member, std::int64_t declared_size) {
    if (++m_entries > m_limits.max_entries)
        return std::unexpected(
            ArchiveError::limit(fmt::format("the archive holds more than {} entries", m_limits.max_entries)));
    // Sizes of 0 or less pass, as a negative one would turn huge in the cast; admit_bytes counts
    // the real data anyway.
    if (declared_size > 0 && static_cast<std::uint64_t>(declared_size) > m_limits.max_member_bytes)
        return std::unexpected(member_too_large(member, m_limits.max_member_bytes));
    return {};
}

ArchiveResult<void> ExtractionBudget::admit_bytes(std::string_view member, std::uint64_t member_bytes,
                                                  std::uint64_t bytes) {
    if (member_bytes > m_limits.max_member_bytes)
        return std::unexpected(member_too_large(member, m_limits.max_member_bytes));
    m_total_bytes += bytes;
    if (m_total_bytes > m_limits.max_total_bytes)
        return std::unexpected(ArchiveError::limit(
            fmt::format("the archive unpacks to more than {}", describe_bytes(m_limits.max_total_bytes))));
    m_unchecked_bytes += bytes;
    // A reserve of 1 GiB gives 64 MiB, since half of it is over the upper bound; a reserve of 50
    // MiB gives 25 MiB.
    auto interval = std::clamp(m_reserve / 2, FEWEST_CHECK_BYTES, FREE_SPACE_CHECK_BYTES);
    if (m_unchecked_bytes < interval) return {};
    m_unchecked_bytes = 0;
    return check_free_space();
}

ArchiveResult<void> ExtractionBudget::check_free_space(std::uint64_t upcoming) {
    auto space = TRY_IO(platform::sys::volume_space(m_target));
    m_reserve = free_space_reserve(m_limits, space.total);
    // The reserve is compared first because the unsigned subtraction would wrap round on a volume
    // already below it.
    if (space.available >= m_reserve && space.available - m_reserve >= upcoming) return {};
    return std::unexpected(
        ArchiveError::limit(fmt::format("less than {} would be left free on the disk", describe_bytes(m_reserve))));
}

std::uint64_t free_space_reserve(const ExtractionLimits& limits, std::uint64_t volume_bytes) {
    // In two parts, so that no volume's size overflows.
    auto share = volume_bytes / 100 * limits.min_free_percent + volume_bytes % 100 * limits.min_free_percent / 100;
    // At the default limits a 10 GiB volume keeps 512 MiB, while 100 GiB would give 5 GiB and is
    // held to 1 GiB.
    return std::min(limits.min_free_bytes, share) / 1024 * 1024;
}

std::string describe_bytes(std::uint64_t bytes) {
    constexpr std::pair<std::uint64_t, const char*> UNITS[] = {
        {1ull << 30, "GiB"}, {1ull << 20, "MiB"}, {1ull << 10, "KiB"}};
    // The largest unit that divides evenly is used, so nothing is rounded: 1.5 GiB is shown as
    // "1536 MiB".
    for (const auto& [size, unit] : UNITS)
        if (bytes >= size && bytes % size == 0) return fmt::format("{} {}", bytes / size, unit);
    return fmt::format("{} bytes", bytes);
}

} // namespace quillmoor::archives
