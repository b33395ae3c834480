#pragma once

// The JSON-RPC 2.0 message shapes of one MCP connection.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/tools/tool_outcome.hpp"
#include "support/json.hpp"

namespace quillmoor::mcp::jsonrpc {

inline constexpr int PARSE_ERROR = -32700;
inline constexpr int INVALID_REQUEST = -32600;
inline constexpr int METHOD_NOT_FOUND = -32601;

// A parsed line. A member given twice keeps its last value, and the first
// such member is remembered as "duplicate field `x`" for the tool decoder.
// Containers nested deeper than the reader goes are left out of the body and
// remembered as "recursion limit exceeded"; such a body serves only to answer.
struct Message {
    support::json::Json body;
    std::optional<std::string> duplicate;
    std::optional<std::string> too_deep;
};

std::expected<Message, std::string> parse_message(std::string_view line);

// A request ("id" and "method") or a notification ("method" alone) by name.
bool is_request(const support::json::Json& body, std::string_view method);
bool is_notification(const support::json::Json& body, std::string_view method);

support::json::OrderedJson success(const support::json::Json& id, support::json::OrderedJson result);
support::json::OrderedJson failure(const support::json::Json& id, int code, std::string message);

// The message as one line of compact JSON with its "\n". Text that is not
// valid UTF-8 is replaced rather than failing the whole answer.
std::string line_of(const support::json::OrderedJson& message);

// The line of a tool's result (success or tool error): the bytes
// line_of(success(id, call_result(outcome))) gives, with the tool's text
// escaped where it stands instead of copied into a JSON value first.
std::string result_line(const support::json::Json& id, const tools::ToolOutcome& outcome);

} // namespace quillmoor::mcp::jsonrpc
