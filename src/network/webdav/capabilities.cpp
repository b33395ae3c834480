#include "network/webdav/capabilities.hpp"

#include <array>

#include "network/webdav/state_json.hpp"

namespace quillmoor::network::webdav::capabilities {

using support::json::DecodeResult;
using support::json::Json;

namespace {

constexpr std::array<std::string_view, 2> FIELDS = {"collection_etags", "depth_infinity"};

DecodeResult<std::optional<bool>> flag(const Json& value) { return support::json::decode<std::optional<bool>>(value); }

} // namespace

DecodeResult<WebDavCapabilities> WebDavCapabilities::from_json_text(std::string_view text) {
    auto parsed = detail::parse_record(text, FIELDS);
    if (!parsed) return std::unexpected(parsed.error());
    std::array<std::optional<bool>, 2> flags;
    if (parsed->is_object()) {
        for (std::size_t i = 0; i < FIELDS.size(); ++i) {
            auto it = parsed->find(FIELDS[i]);
            if (it == parsed->end()) continue;
            auto value = flag(*it);
            if (!value) return std::unexpected(value.error());
            flags[i] = *value;
        }
    } else if (parsed->is_array()) {
        if (parsed->size() != 2)
            return std::unexpected("invalid length " + std::to_string(parsed->size()) +
                                   ", expected struct WebDavCapabilities with 2 elements");
        for (std::size_t i = 0; i < FIELDS.size(); ++i) {
            auto value = flag((*parsed)[i]);
            if (!value) return std::unexpected(value.error());
            flags[i] = *value;
        }
    } else {
        return std::unexpected(support::json::invalid_type(*parsed, "struct WebDavCapabilities"));
    }
    return WebDavCapabilities{flags[0], flags[1]};
}

WebDavCapabilities WebDavCapabilities::from_stored_text(std::string_view text) {
    return from_json_text(text).value_or(WebDavCapabilities{});
}

void to_json(support::json::OrderedJson& j, const WebDavCapabilities& capabilities) {
    j = support::json::OrderedJson::object();
    j["collection_etags"] = capabilities.collection_etags ? support::json::OrderedJson(*capabilities.collection_etags)
                                                          : support::json::OrderedJson(nullptr);
    j["depth_infinity"] = capabilities.depth_infinity ? support::json::OrderedJson(*capabilities.depth_infinity)
                                                      : support::json::OrderedJson(nullptr);
}

} // namespace quillmoor::network::webdav::capabilities
