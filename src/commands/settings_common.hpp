#pragma once

// What the preference commands share: how they reach the catalogue and the
// event sink, and builders for the many commands that read or write one key.
// Internal to the settings command files.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "commands/command_registry.hpp"
#include "persistence/db/database.hpp"
#include "persistence/settings/keys.hpp"
#include "persistence/settings/settings.hpp"
#include "persistence/settings/text.hpp"
#include "support/events.hpp"

namespace quillmoor::commands::settings {

using persistence::store::Database;
using support::json::OrderedJson;
using StoredText = std::optional<std::string>;

// Sends an event; a failed send is ignored, as every preference event is.
void broadcast(events::EventEmitter& app, std::string_view event, const OrderedJson& payload);

// A command that reads `key` on a pooled connection and answers convert(text).
AsyncCommand key_getter(std::string key, std::function<OrderedJson(const StoredText&)> convert);

// A one-key setter: decodes argument `arg` as T, turns it into the stored
// text (or refuses it with a message), writes `key`, then, when `event` is
// set, broadcasts payload(value).
template <class T> struct KeySetter {
    std::string arg;
    std::string key;
    std::function<std::expected<std::string, std::string>(const T&)> to_text;
    std::optional<std::string> event = std::nullopt;
    std::function<OrderedJson(const T&)> payload = [](const T& value) { return OrderedJson(value); };
};

template <class T> asio::awaitable<CommandOutput> run_key_setter(KeySetter<T> setter, CommandCall call) {
    CO_TRY_ASSIGN(auto db, call.state<Database>("db"));
    std::shared_ptr<events::EventEmitter> app;
    if (setter.event) {
        CO_TRY_ASSIGN(app, call.state<events::EventEmitter>("app"));
    }
    CO_TRY_ASSIGN(auto value, call.arg<T>(setter.arg));
    CO_TRY_ASSIGN(auto text, setter.to_text(value));
    CO_TRY_VOID(persistence::settings::write_key(*db, setter.key, text));
    if (app) broadcast(*app, *setter.event, setter.payload(value));
    co_return nullptr;
}

// The coroutine gets its own copy of the setter description, so it never refers back into
// the registry's table.
template <class T> AsyncCommand key_setter(KeySetter<T> setter) {
    return [setter = std::move(setter)](CommandCall call) { return run_key_setter<T>(setter, std::move(call)); };
}

// `to_text` for an argument stored as given.
inline std::expected<std::string, std::string> as_given(const std::string& value) { return value; }
// `to_text` for a boolean argument.
inline std::expected<std::string, std::string> bool_to_text(const bool& value) {
    return persistence::settings::bool_text(value);
}
// `to_text` that refuses any text outside `accepted` (compared byte for
// byte) with `message`.
std::function<std::expected<std::string, std::string>(const std::string&)> one_of(std::vector<std::string> accepted,
                                                                                  std::string message);
// `convert` for a text key: the stored text, or `fallback` when it has none.
std::function<OrderedJson(const StoredText&)> text_or(std::string fallback);

// `convert` for a boolean key.
inline OrderedJson read_bool(const StoredText& text) { return persistence::settings::parse_bool(text); }

} // namespace quillmoor::commands::settings
