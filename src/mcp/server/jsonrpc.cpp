#include "mcp/server/jsonrpc.hpp"

#include <fmt/format.h>

#include "mcp/tools/records_text.hpp"
#include "support/json_watch.hpp"

namespace quillmoor::mcp::jsonrpc {

namespace json = support::json;

std::expected<Message, std::string> parse_message(std::string_view line) {
    auto parsed = json::parse_watched(line);
    if (!parsed) return std::unexpected(fmt::format("Parse error: {}", parsed.error()));
    Message message{std::move(parsed->value), std::nullopt, std::nullopt};
    if (const auto& duplicate = parsed->duplicate) message.duplicate = duplicate->message();
    if (const auto& deep = parsed->too_deep) message.too_deep = deep->message();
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

// One pass over the tool's text both escapes and checks it; text that is not
// valid UTF-8 goes through the library's writer, which replaces it.
std::string result_line(const json::Json& id, const tools::ToolOutcome& outcome) {
    std::string line;
    line.reserve(outcome.text.size() + outcome.text.size() / 4 + 128);
    line += R"({"jsonrpc":"2.0","id":)";
    line += id.dump(-1, ' ', false, json::Json::error_handler_t::replace);
    line += R"(,"result":{"content":[{"type":"text","text":)";
    if (!tools::append_json_string_checked(line, outcome.text)) return line_of(success(id, tools::call_result(outcome)));
    line += outcome.kind == tools::ToolOutcome::Kind::ToolError ? R"(}],"isError":true}})" : R"(}],"isError":false}})";
    line += '\n';
    return line;
}

} // namespace quillmoor::mcp::jsonrpc
