// Saving a source's tag assignments by path and putting them back after a re-index.

#include "persistence/marks/marks.hpp"
#include "persistence/tags/tags.hpp"
#include "support/error.hpp"
#include "support/log.hpp"

namespace quillmoor::persistence::tags {

using models::tag::TagMapping;

namespace {

auto logger() { return support::log::get("quillmoor_lib::persistence::tags"); }

// The warning is written per tag, not per assignment, so a deleted tag with 500 saved assignments
// gives one line with the count 500.
void log_deleted_tags(std::int64_t source_id, const marks::SkippedMarks& skipped) {
    for (const auto& [tag_id, count] : skipped)
        logger()->warn("restore_tag_mappings_for_source: tag {} no longer exists; skipped {} saved assignment(s) "
                       "of source {}",
                       tag_id, count, source_id);
}

} // namespace

DbResult<std::vector<TagMapping>> save_tag_mappings_for_source(Connection& conn, std::int64_t source_id) {
    auto saved = TRY(marks::save_for_source(conn, marks::TAGS, source_id));
    std::vector<TagMapping> mappings;
    mappings.reserve(saved.size());
    // Paths are moved out rather than copied, because saved is discarded on return.
    for (auto& m : saved) mappings.push_back({std::move(m.path), m.mark_id});
    return mappings;
}

DbResult<void> restore_tag_mappings_for_source(Connection& conn, std::int64_t source_id,
                                               std::span<const TagMapping> mappings) {
    // With nothing to put back, the marks store is not called at all.
    if (mappings.empty()) return {};
    std::vector<marks::SavedMark> saved;
    saved.reserve(mappings.size());
    // Paths are copied here, since the span is read-only and its elements stay the caller's.
    for (const auto& m : mappings) saved.push_back({m.path, m.tag_id});
    auto skipped = TRY(marks::restore_for_source(conn, marks::TAGS, source_id, saved));
    // Skipped assignments are not a failure: the caller still gets success, and this log is the
    // only place that tells of them.
    log_deleted_tags(source_id, skipped);
    return {};
}

} // namespace quillmoor::persistence::tags
