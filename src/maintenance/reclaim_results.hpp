#pragma once

// The result events of the jobs that give space back: "compaction-result"
// after a manual compaction and "source-removal-result" after a removal.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "maintenance/reclaim_gates.hpp"
#include "models/ids.hpp"

namespace quillmoor::persistence::reclaim {

inline constexpr const char* COMPACTION_RESULT = "compaction-result";
inline constexpr const char* SOURCE_REMOVAL_RESULT = "source-removal-result";
inline constexpr const char* SOURCE_REMOVED = "source-removed";

// The four keys shared by both results; exactly one of bytes_reclaimed and
// skip_reason is set.
struct CompactionResult {
    std::optional<std::uint64_t> bytes_reclaimed;
    std::optional<std::string> skip_reason;
    std::optional<std::uint64_t> needed_bytes;
    std::optional<std::uint64_t> available_bytes;

    // From a reclaim's outcome, or skip_reason "error" for its failure.
    static CompactionResult from(const std::expected<store::ReclaimOutcome, std::string>& reclaimed);
    static CompactionResult error();
};

struct SourceRemovalResult {
    models::SourceId source_id = 0;
    std::uint64_t files_deleted = 0;
    CompactionResult reclaim;
};

// {"bytesReclaimed", "skipReason", "neededBytes", "availableBytes"}.
nlohmann::ordered_json to_json(const CompactionResult& result);
// {"sourceId", "filesDeleted", then the four keys above}.
nlohmann::ordered_json to_json(const SourceRemovalResult& result);

// "not_worthwhile", "insufficient_disk" or "live_data_too_large".
const char* skip_reason_text(store::ReclaimSkip reason);

} // namespace quillmoor::persistence::reclaim
