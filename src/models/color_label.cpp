/*
 * Checks colour keys against the fixed set and writes label records as camelCase JSON. The plain
 * label's writer serves the other two: the counted label extends its object, the rename result
 * nests it.
 */
#include "models/color_label.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace quillmoor::models::color_label {

std::expected<void, std::string> validate_color_key(std::string_view key) {
    if (std::ranges::find(COLOR_KEYS, key) != COLOR_KEYS.end()) return {};
    return std::unexpected(fmt::format("Unknown color key: {}", key));
}

void to_json(support::json::OrderedJson& j, const ColorLabel& label) {
    j = support::json::OrderedJson{
        {"id", label.id},
        {"name", label.name},
        {"colorKey", label.color_key},
        {"sortOrder", label.sort_order},
        {"createdAt", label.created_at},
    };
}

void to_json(support::json::OrderedJson& j, const ColorLabelWithCount& label) {
    // Has to come first: it replaces the whole of `j`, so a count written earlier would be lost.
    to_json(j, label.label);
    j["fileCount"] = label.file_count;
}

void to_json(support::json::OrderedJson& j, const RenameColorLabelResult& result) {
    j = support::json::OrderedJson{{"label", result.label}};
}

} // namespace quillmoor::models::color_label
