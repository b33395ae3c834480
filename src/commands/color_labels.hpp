#pragma once

#include <string_view>

#include "support/json.hpp"

namespace quillmoor {
class CommandRegistry;
}

namespace quillmoor::events {
class EventEmitter;
}

namespace quillmoor::commands {

// Adds the eleven colour-label commands. They take the catalogue as shared
// state "db"; the seven that change something also take the event sink
// (`events::EventEmitter`, parameter "app") and send "color-labels-changed"
// after each successful change.
void register_color_label_commands(CommandRegistry& registry);

} // namespace quillmoor::commands

namespace quillmoor::commands::color_labels {

// Tells every window that labels or their assignments changed; listeners read again.
inline constexpr const char* COLOR_LABELS_CHANGED = "color-labels-changed";

// The kind of change the event names.
enum class ChangeKind {
    Created,
    Renamed,
    Recolored,
    Reordered,
    Deleted,
    Assignment,
};

std::string_view to_text(ChangeKind kind);

// The event payload: {"changeType": "..."}.
struct ColorLabelsChanged {
    ChangeKind change_type = ChangeKind::Assignment;
};

void to_json(support::json::OrderedJson& j, const ColorLabelsChanged& event);

// Sends "color-labels-changed" for `kind`; whether it reached anyone is not looked at.
void emit_change(events::EventEmitter& app, ChangeKind kind);

} // namespace quillmoor::commands::color_labels
