#pragma once

// Keeping a source's tags and colour labels across a re-index, over the
// catalogue handle: source management saves the assignments by path before
// it deletes the source's rows and restores them when the re-index is done.
//
//   auto tags = TRY(store::save_tag_mappings_for_source(db, id));      // pooled read
//   auto labels = TRY(store::save_color_label_mappings_for_source(db, id));
//   ... delete and re-index ...
//   TRY(store::restore_tag_mappings_for_source(db, id, tags));          // on the writer
//   TRY(store::restore_color_label_mappings_for_source(db, id, labels));
//
// Every failure is logged and also answered, so that a failed save is never
// taken for a source without assignments.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "models/color_label.hpp"
#include "models/tag.hpp"
#include "persistence/db/database.hpp"

namespace quillmoor::persistence::store {

std::expected<std::vector<models::tag::TagMapping>, std::string> save_tag_mappings_for_source(const Database& db,
                                                                                              std::int64_t source_id);

// An empty list returns at once, without the writer.
std::expected<void, std::string> restore_tag_mappings_for_source(const Database& db, std::int64_t source_id,
                                                                 const std::vector<models::tag::TagMapping>& mappings);

std::expected<std::vector<models::color_label::ColorLabelMapping>, std::string>
save_color_label_mappings_for_source(const Database& db, std::int64_t source_id);

// An empty list returns at once, without the writer.
std::expected<void, std::string>
restore_color_label_mappings_for_source(const Database& db, std::int64_t source_id,
                                        const std::vector<models::color_label::ColorLabelMapping>& mappings);

} // namespace quillmoor::persistence::store
