#pragma once

// The colour-label records and the fixed set of colour keys. The listing
// filter by label (ColorLabelFilter) lives with the other filter records in
// models/scope.hpp.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace quillmoor::models::color_label {

// The eleven colour keys, in their fixed order; compared exactly.
inline constexpr std::array<std::string_view, 11> COLOR_KEYS = {
    "red", "orange", "amber", "yellow", "green", "teal", "blue", "indigo", "purple", "pink", "gray",
};

// Accepts one of COLOR_KEYS exactly; else "Unknown color key: {key}".
std::expected<void, std::string> validate_color_key(std::string_view key);

// One row of `color_labels`.
struct ColorLabel {
    std::int64_t id = 0;
    std::string name;
    std::string color_key;
    std::int64_t sort_order = 0;
    std::int64_t created_at = 0; // Unix seconds

    bool operator==(const ColorLabel&) const = default;
};

// A label with the number of files that carry it.
struct ColorLabelWithCount {
    ColorLabel label;
    std::int64_t file_count = 0;

    bool operator==(const ColorLabelWithCount&) const = default;
};

// The outcome of a rename: the label with its new name.
struct RenameColorLabelResult {
    ColorLabel label;

    bool operator==(const RenameColorLabelResult&) const = default;
};

// One saved label assignment of a source, by file path, kept across a re-index.
struct ColorLabelMapping {
    std::string path;
    std::int64_t label_id = 0;

    bool operator==(const ColorLabelMapping&) const = default;
};

// {"id", "name", "colorKey", "sortOrder", "createdAt"}
void to_json(support::json::OrderedJson& j, const ColorLabel& label);
// The five label keys, then "fileCount"; flat.
void to_json(support::json::OrderedJson& j, const ColorLabelWithCount& label);
// {"label": {...}}
void to_json(support::json::OrderedJson& j, const RenameColorLabelResult& result);

} // namespace quillmoor::models::color_label
