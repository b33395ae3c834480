/*
 * Builds the outcomes that tool bodies return and wraps finished ones for the client. json_result
 * turns a value into the success text, or into an internal error when dumping throws, so no JSON
 * exception leaves it. call_result then puts a success or a tool error into one text item.
 */
#include "mcp/tools/tool_outcome.hpp"

#include <fmt/format.h>

namespace quillmoor::mcp::tools {

namespace json = support::json;

namespace {

template <class J> ToolOutcome serialised(const J& value) {
    try {
        return ToolOutcome{ToolOutcome::Kind::Success, value.dump(), 0};
    } catch (const json::Json::exception& e) {
        return protocol_error(INTERNAL_ERROR, fmt::format("serialization failed: {}", e.what()));
    }
}

} // namespace

ToolOutcome tool_error(std::string message) { return ToolOutcome{ToolOutcome::Kind::ToolError, std::move(message), 0}; }

ToolOutcome protocol_error(int code, std::string message) {
    return ToolOutcome{ToolOutcome::Kind::ProtocolError, std::move(message), code};
}

ToolOutcome database_error(std::string_view text) {
    return protocol_error(INTERNAL_ERROR, fmt::format("database error: {}", text));
}

ToolOutcome json_result(const json::OrderedJson& value) { return serialised(value); }
ToolOutcome json_result(const json::Json& value) { return serialised(value); }

json::OrderedJson call_result(const ToolOutcome& outcome) {
    json::OrderedJson item;
    item["type"] = "text";
    item["text"] = outcome.text;
    json::OrderedJson result;
    result["content"] = json::OrderedJson::array({item});
    // Expects no ProtocolError: one passed here would read as a success, with "isError" false and
    // its code dropped.
    result["isError"] = outcome.kind == ToolOutcome::Kind::ToolError;
    return result;
}

} // namespace quillmoor::mcp::tools
