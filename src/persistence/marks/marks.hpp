#pragma once

// What tags and colour labels share: a table of marks, a table of (file,
// mark) assignments and the column that names the mark. The stores in
// tags/ and labels/ keep their own rules (many tags per file, one label per
// file) and call these for the work that is the same for both.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "models/ids.hpp"
#include "persistence/db/connection.hpp"

namespace quillmoor::persistence::marks {

struct MarkTables {
    std::string_view marks;
    std::string_view assignments;
    std::string_view mark_column;
    // How an assignment is written: a file keeps its tags, and its one label is replaced.
    std::string_view insert;
    // The index of assignments by mark.
    std::string_view by_mark;
};

inline constexpr MarkTables TAGS{"tags", "file_tags", "tag_id", "INSERT OR IGNORE", "idx_file_tags_tag_id"};
inline constexpr MarkTables COLOR_LABELS{"color_labels", "file_color_labels", "color_label_id", "INSERT OR REPLACE",
                                         "idx_file_color_labels_color_label_id"};

// One assignment of a source's file, by path, kept across a re-index.
struct SavedMark {
    std::string path;
    std::int64_t mark_id = 0;
};

// Per mark that no longer exists, the number of saved assignments skipped.
using SkippedMarks = std::unordered_map<std::int64_t, std::size_t>;

// The assignments of a source's files, by path.
DbResult<std::vector<SavedMark>> save_for_source(Connection& conn, const MarkTables& tables,
                                                 models::SourceId source_id);

// Puts saved assignments back on the files still at their paths, in one
// transaction; pairs whose mark was deleted since the save are skipped, so
// the others are not lost with them.
DbResult<SkippedMarks> restore_for_source(Connection& conn, const MarkTables& tables, models::SourceId source_id,
                                          std::span<const SavedMark> saved);

// The filter condition "the file carries any of these marks"; `in_list` holds
// the placeholders of the ids.
std::string carries_any_condition(const MarkTables& tables, std::string_view in_list);

} // namespace quillmoor::persistence::marks
