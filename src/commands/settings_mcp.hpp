#pragma once

// What start-up and the switch commands share about the MCP server.

#include <expected>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "mcp/tools/tool_services.hpp"

namespace quillmoor::mcp::server {
class McpServerState;
}
namespace quillmoor::search::orchestrator {
class SearchOrchestrator;
}

namespace quillmoor::network::registry {
class ConnectorRegistry;
}

namespace quillmoor::commands::settings {

// The stored switch: on only for exactly "true"; a failed read is off.
bool read_mcp_server_enabled(const persistence::store::Database& db);

// The services the server hands its tools: the catalogue, the runtime, the
// application version, content search (none when `orchestrator` is null), and
// the opening of catalogued files through `launcher`, archive members
// extracted and remote files downloaded (shares through `registry`) as
// "open_file" does for the page, and the web links of cloud files.
mcp::tools::ToolServices mcp_services(const persistence::store::Database& db, support::Runtime& runtime,
                                      std::shared_ptr<search::orchestrator::SearchOrchestrator> orchestrator,
                                      platform::desktop::Launcher launcher,
                                      std::shared_ptr<network::registry::ConnectorRegistry> registry = nullptr);

// Starts the server into the data folder, or stops it; the start's message on failure.
asio::awaitable<std::expected<void, std::string>>
apply_mcp_server_enabled(mcp::server::McpServerState& server, mcp::tools::ToolServices services, bool enabled);

} // namespace quillmoor::commands::settings
