/*
 * Turns preference records into ordered JSON for answers and broadcasts, and reads a key binding
 * back from JSON. Each to_json replaces its target with an empty object, then inserts members one
 * by one, so the order of the statements is the key order readers see.
 */
#include "commands/settings_records.hpp"

#include "models/json_fields.hpp"
#include "support/error.hpp"

namespace quillmoor::commands::settings {

using support::json::OrderedJson;

void to_json(OrderedJson& j, const ThemeSettings& theme) {
    j = OrderedJson::object();
    j["mode"] = theme.mode;
    j["lightTheme"] = theme.light_theme;
    j["darkTheme"] = theme.dark_theme;
    j["manualTheme"] = theme.manual_theme;
}

void to_json(OrderedJson& j, const SortPreference& sort) {
    j = OrderedJson::object();
    j["column"] = sort.column;
    j["direction"] = sort.direction;
}

void to_json(OrderedJson& j, const DefaultStartup& startup) {
    j = OrderedJson::object();
    j["type"] = startup.type;
    j["id"] = models::nullable(startup.id);
}

support::json::DecodeResult<KeybindingDef> KeybindingDef::decode(const support::json::Json& v) {
    TRY(support::json::expect_object(v, "KeybindingDef"));
    KeybindingDef binding;
    binding.key = TRY(support::json::field<std::string>(v, "key"));
    // Only an absent member is tolerated; one that is present but fails to decode ends the whole
    // decode with its error.
    if (v.contains("modifiers"))
        binding.modifiers = TRY(support::json::field<std::vector<std::string>>(v, "modifiers"));
    return binding;
}

void to_json(OrderedJson& j, const KeybindingDef& binding) {
    j = OrderedJson::object();
    j["key"] = binding.key;
    // decode reads a missing "modifiers" as empty, so nothing is lost by leaving it out.
    if (!binding.modifiers.empty()) j["modifiers"] = binding.modifiers;
}

} // namespace quillmoor::commands::settings
