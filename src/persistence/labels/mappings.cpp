// Saving a source's label assignments by path and putting them back after a re-index.

#include "persistence/labels/color_labels.hpp"
#include "persistence/marks/marks.hpp"
#include "support/error.hpp"
#include "support/log.hpp"

namespace quillmoor::persistence::color_labels {

using models::color_label::ColorLabelMapping;

namespace {

auto logger() { return support::log::get("quillmoor_lib::persistence::color_labels"); }

} // namespace

// Reads through the mark store shared with other kinds of mark, so each generic mark_id comes back
// as a label_id. The paths are moved out because `saved` is local and not used again.
TextResult<std::vector<ColorLabelMapping>> save_color_label_mappings_for_source(Connection& conn,
                                                                                std::int64_t source_id) {
    auto saved = TRY_MSG(marks::save_for_source(conn, marks::COLOR_LABELS, source_id));
    std::vector<ColorLabelMapping> mappings;
    mappings.reserve(saved.size());
    for (auto& m : saved) mappings.push_back({std::move(m.path), m.mark_id});
    return mappings;
}

TextResult<void> restore_color_label_mappings_for_source(Connection& conn, std::int64_t source_id,
                                                         std::span<const ColorLabelMapping> mappings) {
    // With nothing saved, the restore succeeds without touching the database.
    if (mappings.empty()) return {};
    std::vector<marks::SavedMark> saved;
    saved.reserve(mappings.size());
    // Paths are copied here, not moved: the span is const and the mappings stay the caller's.
    for (const auto& m : mappings) saved.push_back({m.path, m.label_id});
    auto skipped = TRY_MSG(marks::restore_for_source(conn, marks::COLOR_LABELS, source_id, saved));
    // A deleted label is not an error: each entry pairs a label id with the number of assignments
    // dropped for it, so three saved files under deleted label 7 give one warning with count 3,
    // and the call still succeeds.
    for (const auto& [label_id, count] : skipped)
        logger()->warn("restore_color_label_mappings_for_source: color label {} no longer exists; skipped {} saved "
                       "assignment(s) of source {}",
                       label_id, count, source_id);
    return {};
}

} // namespace quillmoor::persistence::color_labels
