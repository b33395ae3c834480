/*
 * Turns what a reclaim returned into the JSON that the result events carry. A finished reclaim
 * becomes a byte count, a skipped one a reason, and a failed one the reason "error"; the failure's
 * own text is dropped here, so a caller that wants it kept has to log it. The to_json functions
 * then write every key, with null for what is unset.
 */
#include "maintenance/reclaim_results.hpp"

#include <nlohmann/json.hpp>

namespace quillmoor::persistence::reclaim {

namespace {

nlohmann::ordered_json or_null(const auto& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

CompactionResult from_outcome(const store::ReclaimOutcome& outcome) {
    if (const auto* done = std::get_if<store::ReclaimDone>(&outcome)) {
        // The file can be larger afterwards, and the unsigned difference would then wrap round:
        // 100 before and 120 after gives 0.
        std::uint64_t won = done->bytes_before > done->bytes_after ? done->bytes_before - done->bytes_after : 0;
        return {won, std::nullopt, std::nullopt, std::nullopt};
    }
    const auto& skipped = std::get<store::ReclaimSkipped>(outcome);
    CompactionResult result{std::nullopt, skip_reason_text(skipped.reason), std::nullopt, std::nullopt};
    // For the other reasons the counts are not measured values, so they stay unset and go out as
    // null rather than 0.
    if (skipped.reason == store::ReclaimSkip::InsufficientDisk) {
        result.needed_bytes = skipped.needed_bytes;
        result.available_bytes = skipped.available_bytes;
    }
    return result;
}

} // namespace

const char* skip_reason_text(store::ReclaimSkip reason) {
    switch (reason) {
    case store::ReclaimSkip::NotWorthwhile: return "not_worthwhile";
    case store::ReclaimSkip::InsufficientDisk: return "insufficient_disk";
    case store::ReclaimSkip::LiveDataTooLarge: return "live_data_too_large";
    }
    // Reached only by a value outside the enum. With no default case, a compiler can warn when a
    // new reason is not handled.
    return "error";
}

CompactionResult CompactionResult::from(const std::expected<store::ReclaimOutcome, std::string>& reclaimed) {
    return reclaimed ? from_outcome(*reclaimed) : error();
}

CompactionResult CompactionResult::error() { return {std::nullopt, std::string("error"), std::nullopt, std::nullopt}; }

nlohmann::ordered_json to_json(const CompactionResult& result) {
    return {{"bytesReclaimed", or_null(result.bytes_reclaimed)},
            {"skipReason", or_null(result.skip_reason)},
            {"neededBytes", or_null(result.needed_bytes)},
            {"availableBytes", or_null(result.available_bytes)}};
}

nlohmann::ordered_json to_json(const SourceRemovalResult& result) {
    // The reclaim's keys are written flat into this object, not nested, so a key changed in the
    // compaction payload has to be changed here too.
    const auto& reclaim = result.reclaim;
    return {{"sourceId", result.source_id},
            {"filesDeleted", result.files_deleted},
            {"bytesReclaimed", or_null(reclaim.bytes_reclaimed)},
            {"skipReason", or_null(reclaim.skip_reason)},
            {"neededBytes", or_null(reclaim.needed_bytes)},
            {"availableBytes", or_null(reclaim.available_bytes)}};
}

} // namespace quillmoor::persistence::reclaim
