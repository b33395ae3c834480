#pragma once

// The saved tab set and split-pane layout of the interface. Their JSON keys
// are snake_case and equal the columns of `tabs` and `pane_state`; the table
// constraints, not the decoders, check the texts.

#include <cstdint>
#include <optional>
#include <string>

#include "support/json.hpp"

namespace quillmoor::models {

// One saved tab.
struct TabSnapshot {
    std::string id;
    std::int32_t position = 0;
    // 'source' or 'scope'.
    std::string location_type;
    std::int64_t location_id = 0;
    std::optional<std::string> folder_path;
    // 'flat', 'folder', 'column' or 'grid'.
    std::string view_mode;
    std::string sort_column;
    // 'asc' or 'desc'.
    std::string sort_direction;
    // The filter record as JSON text.
    std::optional<std::string> filter_criteria;
    std::optional<std::string> navigation_path;
    bool is_active = false;
    std::optional<std::string> pane_id;
    std::optional<std::string> column_path;
    std::optional<std::string> column_selections;
    std::optional<std::int32_t> column_focus_index;

    // Eight keys are required; the optional ones may be missing or null;
    // unknown keys are ignored.
    static support::json::DecodeResult<TabSnapshot> decode(const support::json::Json& value);
};

// Absent optional fields are left out.
void to_json(support::json::OrderedJson& j, const TabSnapshot& tab);

// Whether the window is split, which pane is active and where the divider is.
struct PaneStateSnapshot {
    bool split_enabled = false;
    // 'left' or 'right'.
    std::string active_pane = "left";
    // Percent of the window width, 20.0 to 80.0.
    double divider_position = 50.0;

    // All three keys are required; unknown keys are ignored.
    static support::json::DecodeResult<PaneStateSnapshot> decode(const support::json::Json& value);
};

// All three keys; a non-finite divider position is written as null.
void to_json(support::json::OrderedJson& j, const PaneStateSnapshot& pane);

} // namespace quillmoor::models
