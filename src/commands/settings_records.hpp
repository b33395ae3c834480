#pragma once

// The records that preference commands answer and broadcast. Key order is
// part of their JSON contract.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/json.hpp"

namespace quillmoor::commands::settings {

// The theme choice: the answer of "get_theme_settings" and the payload of
// "theme-settings-changed".
struct ThemeSettings {
    std::string mode;
    std::string light_theme;
    std::string dark_theme;
    std::string manual_theme;
};
// {"mode", "lightTheme", "darkTheme", "manualTheme"}.
void to_json(support::json::OrderedJson& j, const ThemeSettings& theme);

// The default sort of new listings.
struct SortPreference {
    std::string column;
    std::string direction;
};
// {"column", "direction"}.
void to_json(support::json::OrderedJson& j, const SortPreference& sort);

// What the window opens first: an empty type, "source" or "scope", and its id.
struct DefaultStartup {
    std::string type;
    std::optional<std::int64_t> id;
};
// {"type", "id"}, id null when absent.
void to_json(support::json::OrderedJson& j, const DefaultStartup& startup);

// One key binding override of the interface.
struct KeybindingDef {
    std::string key;
    std::vector<std::string> modifiers;

    // "key" required, "modifiers" optional (absent is empty), others ignored.
    static support::json::DecodeResult<KeybindingDef> decode(const support::json::Json& value);
};
// {"key", "modifiers"}, "modifiers" left out when empty.
void to_json(support::json::OrderedJson& j, const KeybindingDef& binding);

// Action id to its override.
using KeybindingMap = std::map<std::string, KeybindingDef>;

} // namespace quillmoor::commands::settings
