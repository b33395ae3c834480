// What the window opens first, the guided walkthrough's state and the last
// release notes seen.

#include <array>

#include <fmt/format.h>

#include "commands/settings_common.hpp"
#include "commands/settings_parts.hpp"
#include "commands/settings_records.hpp"

namespace quillmoor::commands::settings {

namespace {

asio::awaitable<CommandOutput> get_default_startup(CommandCall call) {
    CO_TRY_ASSIGN(auto db, call.state<Database>("db"));
    constexpr std::array<std::string_view, 2> keys{"default_startup_type", "default_startup_id"};
    CO_TRY_ASSIGN(auto values, persistence::settings::read_keys(*db, keys));
    // A type that was never stored reads as empty, the same as a cleared one.
    DefaultStartup startup{values[0].value_or(""), std::nullopt};
    // Text that does not parse as an integer leaves the id empty, answered as null, instead of
    // failing the call.
    if (values[1]) startup.id = persistence::settings::parse_integer<std::int64_t>(*values[1]);
    co_return OrderedJson(startup);
}

// The empty type stands for "nothing in particular" and takes any id.
std::expected<void, std::string> check_startup(const DefaultStartup& startup) {
    if (startup.type.empty()) return {};
    if (startup.type != "source" && startup.type != "scope")
        return std::unexpected(std::string("Invalid startup type"));
    // Reached only for "source" and "scope". Only the presence of an id is checked, not whether
    // anything with that id exists.
    if (!startup.id) return std::unexpected(std::string("ID required for startup type"));
    return {};
}

// Type and id are written in one transaction, so they always belong together.
std::expected<void, std::string> store_startup(const Database& db, const DefaultStartup& startup) {
    // An absent id is stored as empty text, so it overwrites any earlier id. Type "source" with id
    // 7 is stored as "source" and "7"; clearing then leaves both texts empty.
    auto id_text = startup.id ? fmt::format("{}", *startup.id) : std::string();
    const std::array<persistence::settings::KeyValue, 2> writes{
        {{"default_startup_type", startup.type}, {"default_startup_id", id_text}}};
    return persistence::settings::write_keys(db, writes);
}

// Shared by the set and clear commands: a given `cleared` is used as it is, otherwise the record
// is read from the arguments. The check, the write and the broadcast follow in that order, and a
// failure ends the call before the next step, so listeners hear only of a stored choice.
asio::awaitable<CommandOutput> change_startup(CommandCall call, std::optional<DefaultStartup> cleared) {
    CO_TRY_ASSIGN(auto db, call.state<Database>("db"));
    CO_TRY_ASSIGN(auto app, call.state<events::EventEmitter>("app"));
    DefaultStartup startup;
    if (cleared) {
        startup = *cleared;
    } else {
        CO_TRY_ASSIGN(startup.type, call.arg<std::string>("startupType"));
        CO_TRY_ASSIGN(startup.id, call.arg<std::optional<std::int64_t>>("id"));
    }
    CO_TRY_VOID(check_startup(startup));
    CO_TRY_VOID(store_startup(*db, startup));
    broadcast(*app, "default-startup-changed", OrderedJson(startup));
    co_return nullptr;
}

// Not a coroutine itself: it passes on the awaitable of change_startup, which takes its parameters
// by value, so nothing refers back to this function's locals once it returns.
asio::awaitable<CommandOutput> set_default_startup(CommandCall call) {
    return change_startup(std::move(call), std::nullopt);
}

asio::awaitable<CommandOutput> clear_default_startup(CommandCall call) {
    // The default record has an empty type and no id, which check_startup accepts.
    return change_startup(std::move(call), DefaultStartup{});
}

// Null lets the page tell a key with no value from any stored text, which a text fallback could
// not do.
OrderedJson text_or_null(const StoredText& text) { return text ? OrderedJson(*text) : OrderedJson(nullptr); }

} // namespace

void register_startup_location_commands(CommandRegistry& registry) {
    registry.add_catalogue("get_default_startup", get_default_startup);
    registry.add_catalogue("set_default_startup", set_default_startup);
    registry.add_catalogue("clear_default_startup", clear_default_startup);
    registry.add_catalogue("get_walkthrough_status", key_getter("walkthrough_status", text_or("not_started")));
    // "not_started" is accepted too, so the walkthrough can be put back to its initial state.
    registry.add_catalogue("set_walkthrough_status",
                           key_setter(KeySetter<std::string>{.arg = "status",
                                                             .key = "walkthrough_status",
                                                             .to_text = one_of({"not_started", "skipped", "completed"},
                                                                               "Invalid walkthrough status")}));
    registry.add_catalogue("get_last_seen_release_notes", key_getter("last_seen_release_notes", text_or_null));
    // as_given accepts any string, so the version's form is not checked, and with no `event` the
    // change is not broadcast.
    registry.add_catalogue(
        "set_last_seen_release_notes",
        key_setter(KeySetter<std::string>{.arg = "version", .key = "last_seen_release_notes", .to_text = as_given}));
}

} // namespace quillmoor::commands::settings
