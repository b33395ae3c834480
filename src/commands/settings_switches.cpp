// The behaviour switches: hidden files in listings and in indexing, the
// system drive as a source, and the completed first run.

#include "commands/settings_common.hpp"
#include "commands/settings_parts.hpp"
#include "commands/settings_startup.hpp"

namespace quillmoor::commands::settings {

// Writes "true" only where the key has no value yet, so a stored answer is left as it is. The
// result is dropped, so a failed write passes silently.
void mark_first_run_completed_for_test_mode(const Database& db) {
    (void)persistence::settings::write_key_if_missing(db, persistence::settings::keys::FIRST_RUN_COMPLETED, "true");
}

namespace {

// "setting-changed" carries the key as stored and the new boolean.
KeySetter<bool> setting_changed_switch(std::string arg, std::string key) {
    // arg names the call's argument and key the stored setting, and the two may differ:
    // set_show_hidden reads "show" but stores under "show_hidden".
    return KeySetter<bool>{.arg = std::move(arg),
                           .key = key,
                           .to_text = bool_to_text,
                           .event = "setting-changed",
                           .payload = [key](const bool& value) {
                               // The lambda captures its own copy of key, because it runs long
                               // after this function has returned. For the same reason key is
                               // copied, not moved, into .key above: the capture still needs it.
                               return OrderedJson{{"key", key}, {"value", value}};
                           }};
}

// Never fails: a read that cannot be had counts as not allowed.
asio::awaitable<CommandOutput> get_allow_system_drive_sources(CommandCall call) {
    CO_TRY_ASSIGN(auto db, call.state<Database>("db"));
    auto text = persistence::settings::read_key(*db, "allow_system_drive_sources");
    // The read is tested first, so a failed one answers false and parse_bool is not called.
    co_return text&& persistence::settings::parse_bool(*text);
}

// Takes no argument and can only set the flag, never clear it. Unlike the test-mode helper it
// overwrites what is stored, and a failed write is returned to the caller.
asio::awaitable<CommandOutput> set_first_run_completed(CommandCall call) {
    CO_TRY_ASSIGN(auto db, call.state<Database>("db"));
    CO_TRY_VOID(persistence::settings::write_key(*db, "first_run_completed", "true"));
    co_return nullptr;
}

} // namespace

void register_switch_commands(CommandRegistry& registry) {
    registry.add_catalogue("get_show_hidden", key_getter("show_hidden", read_bool));
    registry.add_catalogue("set_show_hidden", key_setter(setting_changed_switch("show", "show_hidden")));
    registry.add_catalogue("get_index_hidden_files", key_getter("index_hidden_files", read_bool));
    // This switch has an event of its own and sets no payload builder, so it does not go through
    // setting_changed_switch.
    registry.add_catalogue("set_index_hidden_files",
                           key_setter(KeySetter<bool>{.arg = "value",
                                                      .key = "index_hidden_files",
                                                      .to_text = bool_to_text,
                                                      .event = "index-hidden-files-changed"}));
    registry.add_catalogue("get_allow_system_drive_sources", get_allow_system_drive_sources);
    registry.add_catalogue("set_allow_system_drive_sources",
                           key_setter(setting_changed_switch("allow", "allow_system_drive_sources")));
    registry.add_catalogue("get_first_run_completed", key_getter("first_run_completed", read_bool));
    registry.add_catalogue("set_first_run_completed", set_first_run_completed);
}

} // namespace quillmoor::commands::settings
