/*
 * Parses a JSON record while watching its keys, so that a repeated known field is refused instead
 * of being settled silently by the JSON library.
 */
#include "network/webdav/state_json.hpp"

#include <optional>
#include <set>
#include <string>

namespace quillmoor::network::webdav::detail {

using support::json::Json;

support::json::DecodeResult<Json> parse_record(std::string_view text, std::span<const std::string_view> known) {
    std::set<std::string, std::less<>> seen;
    std::optional<std::string> duplicate;
    Json::parser_callback_t callback = [&](int depth, Json::parse_event_t event, Json& parsed) {
        // Keys of the top-level object arrive at depth 1, nested ones deeper. Only the first
        // duplicate is kept for the message.
        if (event != Json::parse_event_t::key || depth != 1 || duplicate) return true;
        const auto& name = parsed.get_ref<const std::string&>();
        bool is_known = false;
        for (auto k : known) is_known = is_known || k == name;
        if (is_known && !seen.insert(name).second) duplicate = name;
        return true;
    };
    Json value = Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
    // Broken JSON is reported ahead of any duplicate found on the way.
    if (value.is_discarded()) return std::unexpected(std::string("invalid JSON"));
    if (duplicate) return std::unexpected("duplicate field `" + *duplicate + "`");
    return value;
}

} // namespace quillmoor::network::webdav::detail
