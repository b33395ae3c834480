#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archives/archive_error.hpp"

namespace quillmoor::archives {

// How far one extraction may go before it stops with LimitExceeded. Sizes
// are counted as the bytes actually produced, never as the archive claims,
// so a member that lies about its size is stopped all the same.
struct ExtractionLimits {
    std::uint64_t max_member_bytes = 8ull << 30; // one member
    std::uint64_t max_total_bytes = 32ull << 30; // everything one extraction writes
    std::uint64_t max_entries = 1'000'000;       // files, folders and links of one extraction
    // Left free on the volume written to: this share of the volume's size
    // (in hundredths), at most min_free_bytes, so a small /tmp or a USB
    // stick keeps a reserve of its own size rather than a fixed 1 GiB.
    std::uint64_t min_free_bytes = 1ull << 30;
    std::uint64_t min_free_percent = 5;
};

// The running account of one extraction against its limits.
class ExtractionBudget {
public:
    // `target` is a folder on the volume being written, for free-space checks.
    ExtractionBudget(const ExtractionLimits& limits, std::string target);

    // Counts one more entry; refuses it when the count or its declared size is past a limit.
    ArchiveResult<void> admit_entry(std::string_view member, std::int64_t declared_size);
    // Accounts `bytes` more of `member`, whose data so far (these included) is `member_bytes`.
    ArchiveResult<void> admit_bytes(std::string_view member, std::uint64_t member_bytes, std::uint64_t bytes);
    // Fails when `upcoming` more bytes would leave less than the reserve free.
    ArchiveResult<void> check_free_space(std::uint64_t upcoming = 0);

    std::uint64_t total_bytes() const { return m_total_bytes; }

private:
    ExtractionLimits m_limits;
    std::string m_target;
    std::uint64_t m_entries = 0;
    std::uint64_t m_total_bytes = 0;
    std::uint64_t m_unchecked_bytes = 0; // written since the last free-space check
    std::uint64_t m_reserve = 0;         // known after the first free-space check
};

// The bytes kept free on a volume of `volume_bytes` under `limits`, in whole KiB.
std::uint64_t free_space_reserve(const ExtractionLimits& limits, std::uint64_t volume_bytes);

// "8 GiB", "64 MiB", "12 KiB" or "1000 bytes", for limit messages.
std::string describe_bytes(std::uint64_t bytes);

} // namespace quillmoor::archives
