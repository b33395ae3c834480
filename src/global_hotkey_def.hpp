#pragma once

// The show-window hotkey as the preference stores it and the interface sends
// it: a key and its modifier names. The shell registers its accelerator text.

#include <string>
#include <vector>

#include "support/json.hpp"

namespace quillmoor::global_shortcut {

// One key combination: `key` as the interface names it (" " is the space
// bar) and modifier names in the order given.
struct GlobalHotkeyDef {
    std::string key;
    std::vector<std::string> modifiers;

    // Control+Command+Space.
    static GlobalHotkeyDef platform_default();

    // "key" is required, "modifiers" optional (absent is empty); other
    // members are ignored.
    static support::json::DecodeResult<GlobalHotkeyDef> decode(const support::json::Json& value);

    // The accelerator text: known modifiers mapped ("ctrl" to "Control", …),
    // unknown ones skipped, then the key (" " as "Space"), joined by '+'.
    std::string to_shortcut_string() const;

    bool operator==(const GlobalHotkeyDef&) const = default;
};

// {"key", "modifiers"}, "modifiers" left out when empty.
void to_json(support::json::OrderedJson& j, const GlobalHotkeyDef& def);

} // namespace quillmoor::global_shortcut
