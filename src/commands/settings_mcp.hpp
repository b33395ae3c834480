#pragma once

// What start-up and the switch commands share about the MCP server.

#include <expected>
#include <string>

#include <asio/awaitable.hpp>

#include "mcp/tools/tool_services.hpp"

namespace quillmoor::mcp::server {
class McpServerState;
}

namespace quillmoor::commands::settings {

// The stored switch: on only for exactly "true"; a failed read is off.
bool read_mcp_server_enabled(const persistence::store::Database& db);

// The services the server hands its tools: the catalogue, the runtime and
// the application version.
mcp::tools::ToolServices mcp_services(const persistence::store::Database& db, support::Runtime& runtime);

// Starts the server into the data folder, or stops it; the start's message on failure.
asio::awaitable<std::expected<void, std::string>>
apply_mcp_server_enabled(mcp::server::McpServerState& server, mcp::tools::ToolServices services, bool enabled);

} // namespace quillmoor::commands::settings
