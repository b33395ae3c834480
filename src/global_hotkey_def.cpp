/*
 * Reads and writes a hotkey as JSON and turns it into accelerator text. The modifier table serves
 * only the accelerator text, so an unknown name survives decoding and encoding but is dropped when
 * the text is built. The modifiers keep their order throughout.
 */
#include "global_hotkey_def.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "support/error.hpp"

namespace quillmoor::global_shortcut {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> MODIFIER_NAMES{{
    {"alt", "Alt"},
    {"ctrl", "Control"},
    {"meta", "Command"},
    {"shift", "Shift"},
    {"cmdOrCtrl", "CommandOrControl"},
}};

std::string_view accelerator_modifier(std::string_view name) {
    for (auto [from, to] : MODIFIER_NAMES)
        if (from == name) return to;
    return {};
}

} // namespace

GlobalHotkeyDef GlobalHotkeyDef::platform_default() { return GlobalHotkeyDef{" ", {"ctrl", "meta"}}; }

support::json::DecodeResult<GlobalHotkeyDef> GlobalHotkeyDef::decode(const support::json::Json& v) {
    TRY(support::json::expect_object(v, "GlobalHotkeyDef"));
    GlobalHotkeyDef def;
    def.key = TRY(support::json::field<std::string>(v, "key"));
    // Testing for the member first leaves an absent list empty; a present one that is not a list
    // of strings fails the decode.
    if (v.contains("modifiers")) def.modifiers = TRY(support::json::field<std::vector<std::string>>(v, "modifiers"));
    return def;
}

std::string GlobalHotkeyDef::to_shortcut_string() const {
    std::string text;
    for (const auto& name : modifiers) {
        auto mapped = accelerator_modifier(name);
        if (mapped.empty()) continue;
        // The '+' follows each mapped name, so {"ctrl", "foo"} with key "K" gives "Control+K".
        text.append(mapped).push_back('+');
    }
    text += key == " " ? std::string("Space") : key;
    return text;
}

void to_json(support::json::OrderedJson& j, const GlobalHotkeyDef& def) {
    j = support::json::OrderedJson::object();
    j["key"] = def.key;
    if (!def.modifiers.empty()) j["modifiers"] = def.modifiers;
}

} // namespace quillmoor::global_shortcut
