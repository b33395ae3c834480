#pragma once

// The three ways a tool call ends: a success result (one text item of
// compact JSON), a tool error result the assistant can act on (one text item
// with the message, "isError" true), or a JSON-RPC error for internal failures.

#include <string>
#include <string_view>

#include "support/json.hpp"

namespace quillmoor::mcp::tools {

inline constexpr int INVALID_PARAMS = -32602;
inline constexpr int INTERNAL_ERROR = -32603;

struct ToolOutcome {
    enum class Kind { Success, ToolError, ProtocolError };
    Kind kind = Kind::Success;
    std::string text; // the result's JSON, the tool error's message or the protocol error's message
    int code = 0;     // protocol errors only

    bool operator==(const ToolOutcome&) const = default;
};

ToolOutcome tool_error(std::string message);
ToolOutcome protocol_error(int code, std::string message);
// "database error: {}" as an internal error.
ToolOutcome database_error(std::string_view text);

// The success envelope of a typed record (keys in their declared order), or
// "serialization failed: {}" when it cannot be written (text that is not UTF-8).
ToolOutcome json_result(const support::json::OrderedJson& value);
// The same for a generic value, whose object keys come out sorted.
ToolOutcome json_result(const support::json::Json& value);

// The JSON-RPC "result" of a success or tool error outcome.
support::json::OrderedJson call_result(const ToolOutcome& outcome);

} // namespace quillmoor::mcp::tools
