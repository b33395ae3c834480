// Theme, font size and row density. The interface renders them; the native
// side validates the closed sets and broadcasts every change.

#include <algorithm>
#include <array>

#include "commands/settings_common.hpp"
#include "commands/settings_parts.hpp"
#include "commands/settings_records.hpp"

namespace quillmoor::commands::settings {

namespace {

// The order matters: read_theme_settings picks the values by index, so moving a key here would put
// its value in the wrong field.
constexpr std::array<std::string_view, 4> THEME_KEYS{"theme_mode", "theme_light", "theme_dark", "theme_manual"};

// A key that was never stored takes its default, which is not written back. With nothing stored,
// the result is "manual", "catppuccin-latte" for light, and "catppuccin-mocha" for both dark and
// manual.
std::expected<ThemeSettings, std::string> read_theme_settings(const Database& db) {
    auto values = TRY(persistence::settings::read_keys(db, THEME_KEYS));
    return ThemeSettings{values[0].value_or("manual"), values[1].value_or("catppuccin-latte"),
                         values[2].value_or("catppuccin-mocha"), values[3].value_or("catppuccin-mocha")};
}

// Reads the record afresh, so the event carries all four values as stored.
std::expected<void, std::string> emit_theme_settings(events::EventEmitter& app, const Database& db) {
    auto theme = TRY(read_theme_settings(db));
    broadcast(app, "theme-settings-changed", OrderedJson(theme));
    return {};
}

asio::awaitable<CommandOutput> get_theme_settings(CommandCall call) {
    CO_TRY_ASSIGN(auto db, call.state<Database>("db"));
    CO_TRY_ASSIGN(auto theme, read_theme_settings(*db));
    co_return OrderedJson(theme);
}

// `accepted` empty means any text.
asio::awaitable<CommandOutput> set_theme_key(std::string arg, std::string key, std::vector<std::string> accepted,
                                             CommandCall call) {
    CO_TRY_ASSIGN(auto db, call.state<Database>("db"));
    // Fetched before the write, so a missing event sink fails the command while nothing has been
    // stored yet.
    CO_TRY_ASSIGN(auto app, call.state<events::EventEmitter>("app"));
    CO_TRY_ASSIGN(auto value, call.arg<std::string>(arg));
    // Refused before the write, so the old value stays. The text names the theme modes because
    // "theme_mode" is the one key registered with a list.
    if (!accepted.empty() && std::find(accepted.begin(), accepted.end(), value) == accepted.end())
        co_return std::unexpected(std::string("Invalid theme mode. Must be 'follow-os' or 'manual'"));
    // The write has to come before the event, which reads the record back from the database. If
    // that read fails, the command reports an error although the new value is stored.
    CO_TRY_VOID(persistence::settings::write_key(*db, key, value));
    CO_TRY_VOID(emit_theme_settings(*app, *db));
    co_return nullptr;
}

// Builds one command per key. The lambda may run many times, so it passes copies of its captures
// to the coroutine; moving them out would leave the next call with empty strings.
AsyncCommand theme_setter(std::string arg, std::string key, std::vector<std::string> accepted = {}) {
    return [arg = std::move(arg), key = std::move(key), accepted = std::move(accepted)](CommandCall call) {
        return set_theme_key(arg, key, accepted, std::move(call));
    };
}

} // namespace

void register_appearance_commands(CommandRegistry& registry) {
    registry.add_catalogue("get_theme_settings", get_theme_settings);
    registry.add_catalogue("set_theme_mode", theme_setter("mode", "theme_mode", {"follow-os", "manual"}));
    // The theme ids carry no list, so any text is stored, even an id the interface does not know.
    registry.add_catalogue("set_theme_light", theme_setter("themeId", "theme_light"));
    registry.add_catalogue("set_theme_dark", theme_setter("themeId", "theme_dark"));
    registry.add_catalogue("set_theme_manual", theme_setter("themeId", "theme_manual"));
    // The fallback "medium" is also one of the sizes the setter accepts, so a client can send back
    // what it read. Keep the two in step when the sizes change.
    registry.add_catalogue("get_font_size", key_getter("font_size", text_or("medium")));
    registry.add_catalogue("set_font_size",
                           key_setter(KeySetter<std::string>{
                               .arg = "value",
                               .key = "font_size",
                               .to_text = one_of({"small", "medium", "large", "xlarge"},
                                                 "Invalid font size. Must be 'small', 'medium', 'large', or 'xlarge'"),
                               .event = "font-size-changed"}));
    // As with the font size, the fallback must stay among the values accepted by the setter below.
    registry.add_catalogue("get_row_density", key_getter("row_density", text_or("comfortable")));
    registry.add_catalogue(
        "set_row_density",
        key_setter(KeySetter<std::string>{
            .arg = "density",
            .key = "row_density",
            .to_text = one_of({"compact", "comfortable", "spacious"},
                              "Invalid row density. Must be 'compact', 'comfortable', or 'spacious'"),
            .event = "row-density-changed"}));
}

} // namespace quillmoor::commands::settings
