// The show-window hotkey preference. A new definition is checked with the
// shortcut parser before it is stored, then registered through the shell;
// a refused registration keeps the previous shortcut active.

#include <fmt/format.h>

#include "commands/hotkey_registrar.hpp"
#include "commands/settings_common.hpp"
#include "commands/settings_json.hpp"
#include "commands/settings_parts.hpp"
#include "commands/settings_startup.hpp"

namespace quillmoor::commands::settings {

using global_shortcut::GlobalHotkeyDef;
using global_shortcut::GlobalShortcutRegistrar;

std::expected<GlobalHotkeyDef, std::string> read_global_hotkey(const Database& db) {
    auto text = TRY(persistence::settings::read_key(db, "global_hotkey"));
    if (!text) return GlobalHotkeyDef::platform_default();
    return decode_stored<GlobalHotkeyDef>(*text);
}

GlobalHotkeyDef startup_global_hotkey(const Database& db) {
    return read_global_hotkey(db).value_or(GlobalHotkeyDef::platform_default());
}

namespace {

constexpr const char* PARSE_FAILED = "Failed to parse shortcut '{}': {}";

std::expected<void, std::string> check_parses(GlobalShortcutRegistrar& registrar, const std::string& accelerator) {
    if (auto parsed = registrar.check(accelerator); !parsed)
        return std::unexpected(fmt::format(PARSE_FAILED, accelerator, parsed.error()));
    return {};
}

// Checks, stores, registers and broadcasts, in that order; each failure ends
// the call with nothing after it done.
asio::awaitable<CommandOutput> apply_hotkey(CommandCall call, std::optional<GlobalHotkeyDef> given) {
    CO_TRY_ASSIGN(auto db, call.state<Database>("db"));
    CO_TRY_ASSIGN(auto app, call.state<events::EventEmitter>("app"));
    CO_TRY_ASSIGN(auto registrar, call.state<GlobalShortcutRegistrar>("hotkeyRegistrar"));
    if (!given) {
        CO_TRY_ASSIGN(given, call.arg<GlobalHotkeyDef>("hotkey"));
    }
    auto accelerator = given->to_shortcut_string();
    CO_TRY_VOID(check_parses(*registrar, accelerator));
    OrderedJson payload = given->to_json();
    CO_TRY_ASSIGN(auto text, compact_json(payload));
    CO_TRY_VOID(persistence::settings::write_key(*db, "global_hotkey", text));
    CO_TRY_VOID(global_shortcut::apply_show_window_shortcut(*registrar, accelerator));
    broadcast(*app, "global-hotkey-changed", payload);
    co_return payload;
}

asio::awaitable<CommandOutput> get_global_hotkey(CommandCall call) {
    CO_TRY_ASSIGN(auto db, call.state<Database>("db"));
    CO_TRY_ASSIGN(auto def, read_global_hotkey(*db));
    co_return def.to_json();
}

asio::awaitable<CommandOutput> set_global_hotkey(CommandCall call) {
    auto applied = co_await apply_hotkey(std::move(call), std::nullopt);
    if (!applied) co_return applied;
    co_return nullptr;
}

asio::awaitable<CommandOutput> reset_global_hotkey(CommandCall call) {
    co_return co_await apply_hotkey(std::move(call), GlobalHotkeyDef::platform_default());
}

// Lets the editor say that no grab can work here, rather than fail on each try.
asio::awaitable<CommandOutput> global_hotkey_available(CommandCall call) {
    CO_TRY_ASSIGN(auto registrar, call.state<GlobalShortcutRegistrar>("hotkeyRegistrar"));
    co_return registrar->can_grab();
}

} // namespace

void register_hotkey_commands(CommandRegistry& registry) {
    registry.add_async("global_hotkey_available", global_hotkey_available);
    registry.add_catalogue("get_global_hotkey", get_global_hotkey);
    registry.add_catalogue("set_global_hotkey", set_global_hotkey);
    registry.add_catalogue("reset_global_hotkey", reset_global_hotkey);
}

} // namespace quillmoor::commands::settings
