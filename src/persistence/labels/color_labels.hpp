#pragma once

// The colour-label store: the SQL over `color_labels` and
// `file_color_labels`. Every function runs on the connection its caller
// hands in (reads pooled, writes on the writer under its lock, store.hpp)
// and fails with one text: its own message or the database's. The default
// labels are seeded at start-up by color_label_seed.hpp.

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "models/color_label.hpp"
#include "persistence/db/connection.hpp"
#include "persistence/labels/seed.hpp"

namespace quillmoor::persistence::color_labels {

template <class T> using TextResult = std::expected<T, std::string>;

inline constexpr std::size_t MAX_LABEL_NAME_LENGTH = 100;

// The trimmed name, or why it cannot name a label (empty, too long).
TextResult<std::string> validate_label_name(std::string_view name);

// Every label in display order (sort_order, then id).
TextResult<std::vector<models::color_label::ColorLabel>> get_color_labels(Connection& conn);
// A new label after the highest position.
TextResult<models::color_label::ColorLabel> create_color_label(Connection& conn, std::string_view name,
                                                               std::string_view color_key);
TextResult<models::color_label::ColorLabel> rename_color_label(Connection& conn, std::int64_t label_id,
                                                               std::string_view new_name);
TextResult<models::color_label::ColorLabel> recolor_color_label(Connection& conn, std::int64_t label_id,
                                                                std::string_view color_key);
// Deletes the label and, by cascade, its assignments; the others keep their positions.
TextResult<void> delete_color_label(Connection& conn, std::int64_t label_id);
// Gives the labels positions 0..n-1 in the order of `ordered_ids`, which must
// hold every label id exactly once; answers the labels in their new order.
TextResult<std::vector<models::color_label::ColorLabel>>
reorder_color_labels(Connection& conn, std::span<const std::int64_t> ordered_ids);

// Puts the label on every listed file (replacing its label), all or nothing.
TextResult<void> set_file_color_label(Connection& conn, std::span<const std::int64_t> file_ids, std::int64_t label_id);
// Takes any label off the listed files, all or nothing.
TextResult<void> clear_file_color_label(Connection& conn, std::span<const std::int64_t> file_ids);
// The label of each listed file that has one.
TextResult<std::map<std::int64_t, models::color_label::ColorLabel>>
get_file_color_labels(Connection& conn, std::span<const std::int64_t> file_ids);
// Files carrying the label; 0 for an unknown id.
TextResult<std::int64_t> get_color_label_file_count(Connection& conn, std::int64_t label_id);
// Every label with its number of files (0 included), in display order.
TextResult<std::vector<models::color_label::ColorLabelWithCount>> get_color_labels_with_counts(Connection& conn);

// The label assignments of a source's files, by path, to bring back after a re-index.
TextResult<std::vector<models::color_label::ColorLabelMapping>>
save_color_label_mappings_for_source(Connection& conn, std::int64_t source_id);
// Puts saved assignments back on the files that still exist at their paths,
// in one transaction. Pairs whose label was deleted since the save are
// skipped and logged, so the others are not lost with them.
TextResult<void>
restore_color_label_mappings_for_source(Connection& conn, std::int64_t source_id,
                                        std::span<const models::color_label::ColorLabelMapping> mappings);

} // namespace quillmoor::persistence::color_labels
