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
    // The literal text of the "id" member when it was read as a float.
    std::optional<std::string> id_literal;
};

std::expected<Message, std::string> parse_message(std::string_view line);

// A request's id as the answer carries it: its JSON text exactly as the
// client sent it, whatever the size of an integer, so the client can match
// the answer to its request.
struct RequestId {
    std::string wire;

    static RequestId none() { return {"null"}; }
};

// The id of a request: a string or a whole number. Anything else (null, a
// boolean, a container, a fraction) is no id.
std::optional<RequestId> request_id(const Message& message);
// The same for a body that is not the root of its line (a member of a
// batch), whose float ids are judged by their written form.
std::optional<RequestId> request_id_of(const support::json::Json& body, const std::optional<std::string>& literal);

// What one message (a line's body, or a member of a batch) asks for.
struct Incoming {
    enum class Kind {
        Request,      // id and method: answered
        Notification, // method only: never answered
        Response,     // an answer to a request (we send none): ignored
        Invalid,      // answered with INVALID_REQUEST and `text`
    };
    Kind kind = Kind::Invalid;
    RequestId id = RequestId::none(); // a request's id; for an invalid one, its id when it had a usable one
    std::string method;
    std::string text;
};
Incoming classify_message(const support::json::Json& body, const std::optional<std::string>& id_literal);

// Whether a JSON number's text names a whole number ("12", "1.0", "1e3",
// "-0"), decided on the digits so that no size limit applies.
bool is_whole_number_literal(std::string_view literal);

// A request ("id" and "method") by name.
bool is_request(const support::json::Json& body, std::string_view method);

// The answer lines, each compact JSON with its "\n"; text that is not valid
// UTF-8 is replaced rather than failing the whole answer.
std::string success_line(const RequestId& id, const support::json::OrderedJson& result);
std::string failure_line(const RequestId& id, int code, std::string_view message);

// The line of a tool's result (success or tool error): the bytes
// success_line(id, call_result(outcome)) gives, with the tool's text
// escaped where it stands instead of copied into a JSON value first.
std::string result_line(const RequestId& id, const tools::ToolOutcome& outcome);

} // namespace quillmoor::mcp::jsonrpc
