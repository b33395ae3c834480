#include "mcp/server/jsonrpc.hpp"

#include <set>
#include <vector>

#include <fmt/format.h>

namespace quillmoor::mcp::jsonrpc {

namespace json = support::json;

std::expected<Message, std::string> parse_message(std::string_view line) {
    Message message;
    std::vector<std::set<std::string>> keys;
    auto watch = [&](int, json::Json::parse_event_t event, json::Json& parsed) {
        using Event = json::Json::parse_event_t;
        if (event == Event::object_start)
            keys.emplace_back();
        else if (event == Event::object_end && !keys.empty())
            keys.pop_back();
        else if (event == Event::key && !keys.empty()) {
            auto key = parsed.get<std::string>();
            if (!keys.back().insert(key).second && !message.duplicate)
                message.duplicate = fmt::format("duplicate field `{}`", key);
        }
        return true;
    };
    try {
        message.body = json::Json::parse(line, watch);
    } catch (const json::Json::exception& e) {
        return std::unexpected(fmt::format("Parse error: {}", e.what()));
    }
    return message;
}

namespace {

bool names_method(const json::Json& body, std::string_view method) {
    auto it = body.find("method");
    return it != body.end() && it->is_string() && it->get_ref<const std::string&>() == method;
}

} // namespace

bool is_request(const json::Json& body, std::string_view method) {
    return body.is_object() && body.contains("id") && names_method(body, method);
}

bool is_notification(const json::Json& body, std::string_view method) {
    return body.is_object() && !body.contains("id") && names_method(body, method);
}

json::OrderedJson success(const json::Json& id, json::OrderedJson result) {
    json::OrderedJson message;
    message["jsonrpc"] = "2.0";
    message["id"] = id;
    message["result"] = std::move(result);
    return message;
}

json::OrderedJson failure(const json::Json& id, int code, std::string text) {
    json::OrderedJson message;
    message["jsonrpc"] = "2.0";
    message["id"] = id;
    message["error"] = json::OrderedJson{{"code", code}, {"message", std::move(text)}};
    return message;
}

std::string line_of(const json::OrderedJson& message) {
    return message.dump(-1, ' ', false, json::OrderedJson::error_handler_t::replace) + "\n";
}

} // namespace quillmoor::mcp::jsonrpc
