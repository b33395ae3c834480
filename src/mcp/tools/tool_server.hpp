#pragma once

// The MCP handler one connection talks to after its token was accepted: who
// the server is, its six tools, and the dispatch of tool calls.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "mcp/tools/tool_outcome.hpp"
#include "mcp/tools/tool_services.hpp"
#include "support/json.hpp"

namespace quillmoor::mcp::tools {

// Name, description and input schema: all a client is told of a tool.
struct ToolDescriptor {
    std::string name;
    std::string description;
    support::json::OrderedJson input_schema;
};

// The protocol version answered when the client asks for one we do not speak.
inline constexpr const char* LATEST_PROTOCOL_VERSION = "2025-11-25";

class QuillmoorMcp {
public:
    explicit QuillmoorMcp(ToolServices services);

    // The "initialize" answer for a client that asked for `requested`.
    support::json::OrderedJson get_info(std::string_view requested) const;
    // The six descriptors, sorted by name.
    const std::vector<ToolDescriptor>& list_tools() const;
    std::optional<ToolDescriptor> get_tool(std::string_view name) const;

    // Runs one tool. `as_task` marks a request for task-based invocation,
    // which no tool supports.
    asio::awaitable<ToolOutcome> call_tool(std::string name, support::json::Json arguments, bool as_task) const;

private:
    ToolServices m_services;
};

} // namespace quillmoor::mcp::tools
