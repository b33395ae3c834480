/*
 * Binds the show-window hotkey and tries to bring the old one back when a new one is refused. A
 * stored setting becomes a definition, the definition becomes shortcut text, and that text is
 * converted to the platform's accelerator and grabbed on the main thread. GlobalHotkeyState holds
 * the text of the last successful bind; its mutex covers the whole exchange, so two rebinds cannot
 * interleave and current() waits until one has finished.
 */
#include "global_shortcut.hpp"

#include <fmt/format.h>

#include "platform/hotkey.hpp"
#include "platform/main_thread.hpp"

namespace quillmoor::global_shortcut {

namespace json = support::json;

GlobalHotkeyDef GlobalHotkeyDef::platform_default() { return GlobalHotkeyDef{" ", {"ctrl", "meta"}}; }

std::string GlobalHotkeyDef::to_shortcut_string() const {
    std::string out;
    for (const std::string& m : modifiers) {
        const char* name = m == "alt" ? "Alt" : m == "ctrl" ? "Control" : m == "meta" ? "Command"
                         : m == "shift" ? "Shift" : m == "cmdOrCtrl" ? "CommandOrControl" : nullptr;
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
    // {"key":"K"} decodes to K without modifiers, while {"modifiers":["alt"]} lacks the required
    // key and gives the default.
    auto def = GlobalHotkeyDef::decode(*parsed);
    return def ? *def : GlobalHotkeyDef::platform_default();
}

std::optional<std::string> GlobalHotkeyState::current() const {
    std::lock_guard lock(m_mutex);
    return m_current;
}

// The grab itself happens on the main thread; a caller elsewhere waits for it.
std::expected<void, ShortcutFailure> rebind_show_window_shortcut(GlobalHotkeyState& state, const std::string& text,
                                                                 std::function<void()> show_window) {
    // Converted before the lock and before any release, so text that does not parse leaves the
    // present hotkey untouched.
    auto accelerator = platform::shortcut_to_accelerator(text);
    if (!accelerator) return std::unexpected(ShortcutFailure{ShortcutFailure::Parse, accelerator.error()});
    std::lock_guard lock(state.m_mutex);
    bool bound = false;
    platform::run_on_main_and_wait([&] {
        std::optional<std::string> previous;
        // m_current holds shortcut text, while the platform calls take the accelerator, so it is
        // converted again here.
        if (state.m_current)
            if (auto old = platform::shortcut_to_accelerator(*state.m_current)) previous = *old;
        // The old grab goes first, so choosing the same combination again does not collide with
        // it.
        if (previous) platform::unbind_global_hotkey(*previous);
        bound = platform::bind_global_hotkey(*accelerator, show_window);
        // A refused shortcut must not leave the user without one: the previous grab comes back.
        if (!bound && previous) platform::bind_global_hotkey(*previous, show_window);
    });
    if (!bound)
        return std::unexpected(ShortcutFailure{ShortcutFailure::Register,
                                               "the key combination is taken or global keys are unavailable"});
    // Reached only after a successful bind; on a refusal the old text stays, for the next rebind
    // to release.
    state.m_current = text;
    return {};
}

std::expected<void, std::string> register_show_window_hotkey(GlobalHotkeyState& state, const GlobalHotkeyDef& def,
                                                            std::function<void()> show_window) {
    const std::string text = def.to_shortcut_string();
    auto done = rebind_show_window_shortcut(state, text, std::move(show_window));
    if (done) return {};
    // fmt checks literal format strings at compile time; this one is chosen at run time, hence
    // fmt::runtime.
    const char* shape = done.error().stage == ShortcutFailure::Parse ? "Failed to parse shortcut '{}': {}"
                                                                      : "Failed to register shortcut '{}': {}";
    return std::unexpected(fmt::format(fmt::runtime(shape), text, done.error().cause));
}

} // namespace quillmoor::global_shortcut
