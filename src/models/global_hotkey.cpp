/*
 * Converts the shortcut record between stored text, JSON and the string form that joins its parts
 * with "+". Reading goes from hotkey_from_setting through strict parsing to decode, and a failure
 * at either step yields platform_default, so the caller gets a record whatever was stored.
 */
#include "models/global_hotkey.hpp"

namespace quillmoor::global_shortcut {

namespace json = support::json;

GlobalHotkeyDef GlobalHotkeyDef::platform_default() { return GlobalHotkeyDef{" ", {"ctrl", "meta"}}; }

std::string GlobalHotkeyDef::to_shortcut_string() const {
    std::string out;
    for (const std::string& m : modifiers) {
        const char* name = m == "alt"         ? "Alt"
                           : m == "ctrl"      ? "Control"
                           : m == "meta"      ? "Command"
                           : m == "shift"     ? "Shift"
                           : m == "cmdOrCtrl" ? "CommandOrControl"
                                              : nullptr;
        // Skipping before anything is appended keeps a dropped name from leaving a stray "+":
        // {"ctrl", "hyper"} with "K" gives "Control+K".
        if (!name) continue;
        out += name;
        out += '+';
    }
    return out + (key == " " ? "Space" : key);
}

json::DecodeResult<GlobalHotkeyDef> GlobalHotkeyDef::decode(const json::Json& value) {
    if (auto ok = json::expect_object(value, "struct GlobalHotkeyDef"); !ok) return std::unexpected(ok.error());
    GlobalHotkeyDef def;
    auto key = json::field<std::string>(value, "key");
    if (!key) return std::unexpected(key.error());
    auto modifiers = json::field<std::optional<std::vector<std::string>>>(value, "modifiers");
    if (!modifiers) return std::unexpected(modifiers.error());
    def.key = std::move(*key);
    // Modifier names are not checked here: an unknown one stays in the record and goes back out
    // through to_json; only to_shortcut_string drops it.
    def.modifiers = modifiers->value_or(std::vector<std::string>{});
    return def;
}

nlohmann::ordered_json GlobalHotkeyDef::to_json() const {
    nlohmann::ordered_json out{{"key", key}};
    if (!modifiers.empty()) out["modifiers"] = modifiers;
    return out;
}

GlobalHotkeyDef hotkey_from_setting(const std::optional<std::string>& stored) {
    if (!stored) return GlobalHotkeyDef::platform_default();
    auto parsed = json::parse_strict(*stored);
    if (!parsed) return GlobalHotkeyDef::platform_default();
    auto def = GlobalHotkeyDef::decode(*parsed);
    return def ? *def : GlobalHotkeyDef::platform_default();
}

} // namespace quillmoor::global_shortcut
