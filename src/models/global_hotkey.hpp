#pragma once

// The show-window shortcut as the preference stores it and the interface
// sends it.

#include <optional>
#include <string>
#include <vector>

#include "support/json.hpp"

namespace quillmoor::global_shortcut {

// The show-window shortcut as the preference stores it.
struct GlobalHotkeyDef {
    std::string key;                    // "K", "F5"; one space is the space bar
    std::vector<std::string> modifiers; // "alt", "ctrl", "meta", "shift", "cmdOrCtrl"

    // Control+Command+Space.
    static GlobalHotkeyDef platform_default();
    // "Control+Command+Space": modifiers in order, unknown ones dropped, then the key.
    std::string to_shortcut_string() const;

    // {"key": …, "modifiers": […]}; "modifiers" may be missing, other keys are ignored.
    static support::json::DecodeResult<GlobalHotkeyDef> decode(const support::json::Json& value);
    // The same form; "modifiers" left out when empty.
    nlohmann::ordered_json to_json() const;

    bool operator==(const GlobalHotkeyDef&) const = default;
};

// Reads the stored setting text; the default when it is missing or not a valid record.
GlobalHotkeyDef hotkey_from_setting(const std::optional<std::string>& stored);

} // namespace quillmoor::global_shortcut
