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
    std::uint64_t min_free_bytes = 1ull << 30;   // left free on the volume written to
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
    // Fails when the target volume has no more than the reserve free.
    ArchiveResult<void> check_free_space() const;

    std::uint64_t total_bytes() const { return m_total_bytes; }

private:
    ExtractionLimits m_limits;
    std::string m_target;
    std::uint64_t m_entries = 0;
    std::uint64_t m_total_bytes = 0;
    std::uint64_t m_unchecked_bytes = 0; // written since the last free-space check
};

// "8 GiB", "64 MiB", "12 KiB" or "1000 bytes", for limit messages.
std::string describe_bytes(std::uint64_t bytes);

} // namespace quillmoor::archives
