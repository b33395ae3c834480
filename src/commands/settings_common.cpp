/*
 * Supplies the parts from which settings commands are assembled: a reader for one stored key, a
 * check against a closed set, a fallback for unset text, and event sending. The factories return
 * closures that own their arguments, so temporaries passed at registration may be gone when a
 * command runs.
 */
#include "commands/settings_common.hpp"

#include <algorithm>

namespace quillmoor::commands::settings {

namespace {

asio::awaitable<CommandOutput> run_key_getter(std::string key, std::function<OrderedJson(const StoredText&)> convert,
                                              CommandCall call) {
    CO_TRY_ASSIGN(auto db, call.state<Database>("db"));
    CO_TRY_ASSIGN(auto text, persistence::settings::read_key(*db, key));
    co_return convert(text);
}

} // namespace

// The result of the emit is dropped, so a failed event does not fail the setter that sent it.
void broadcast(events::EventEmitter& app, std::string_view event, const OrderedJson& payload) {
    (void)app.emit(event, payload);
}

AsyncCommand key_getter(std::string key, std::function<OrderedJson(const StoredText&)> convert) {
    return [key = std::move(key), convert = std::move(convert)](CommandCall call) {
        return run_key_getter(key, convert, std::move(call));
    };
}

std::function<std::expected<std::string, std::string>(const std::string&)> one_of(std::vector<std::string> accepted,
                                                                                  std::string message) {
    return [accepted = std::move(accepted),
            message = std::move(message)](const std::string& value) -> std::expected<std::string, std::string> {
        // The match is exact: "Small" is refused where "small" is accepted.
        if (std::find(accepted.begin(), accepted.end(), value) == accepted.end()) return std::unexpected(message);
        return value;
    };
}

std::function<OrderedJson(const StoredText&)> text_or(std::string fallback) {
    // Only an absent value takes the fallback; a stored empty text is returned as "".
    return [fallback = std::move(fallback)](const StoredText& text) { return OrderedJson(text.value_or(fallback)); };
}

} // namespace quillmoor::commands::settings
