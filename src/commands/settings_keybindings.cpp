// The interface's key binding overrides: one JSON map stored as a whole.
// The row exists only while the map has an entry.

#include "commands/settings_common.hpp"
#include "commands/settings_json.hpp"
#include "commands/settings_parts.hpp"
#include "commands/settings_records.hpp"

namespace quillmoor::commands::settings {

namespace {

constexpr const char* KEY = "keybindings";
constexpr const char* CHANGED = "keybindings-changed";

asio::awaitable<CommandOutput> get_keybindings(CommandCall call) {
    CO_TRY_ASSIGN(auto db, call.state<Database>("db"));
    CO_TRY_ASSIGN(auto text, persistence::settings::read_key(*db, KEY));
    if (!text) co_return OrderedJson::object();
    CO_TRY_ASSIGN(auto map, decode_stored<KeybindingMap>(*text));
    co_return OrderedJson(map);
}

// An empty map deletes the row, so "no overrides" has one stored form.
asio::awaitable<CommandOutput> set_keybindings(CommandCall call) {
    CO_TRY_ASSIGN(auto db, call.state<Database>("db"));
    CO_TRY_ASSIGN(auto app, call.state<events::EventEmitter>("app"));
    CO_TRY_ASSIGN(auto map, call.arg<KeybindingMap>("keybindings"));
    OrderedJson payload = map.empty() ? OrderedJson::object() : OrderedJson(map);
    CO_TRY_ASSIGN(auto text, compact_json(payload));
    if (map.empty()) {
        CO_TRY_VOID(persistence::settings::remove_key(*db, KEY));
    } else {
        CO_TRY_VOID(persistence::settings::write_key(*db, KEY, text));
    }
    broadcast(*app, CHANGED, payload);
    co_return nullptr;
}

asio::awaitable<CommandOutput> reset_keybindings(CommandCall call) {
    CO_TRY_ASSIGN(auto db, call.state<Database>("db"));
    CO_TRY_ASSIGN(auto app, call.state<events::EventEmitter>("app"));
    CO_TRY_VOID(persistence::settings::remove_key(*db, KEY));
    broadcast(*app, CHANGED, OrderedJson::object());
    co_return nullptr;
}

} // namespace

void register_keybinding_commands(CommandRegistry& registry) {
    registry.add_catalogue("get_keybindings", get_keybindings);
    registry.add_catalogue("set_keybindings", set_keybindings);
    registry.add_catalogue("reset_keybindings", reset_keybindings);
}

} // namespace quillmoor::commands::settings
