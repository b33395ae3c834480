#pragma once

// The lifecycle of the local MCP server, held by the one shared state "mcp":
// start binds 127.0.0.1 at a free port, makes a token, writes the endpoint
// file and starts accepting; stop ends the loop and every connection and
// deletes the file.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "mcp/async_gate.hpp"
#include "mcp/cancel_token.hpp"
#include "mcp/server/connection.hpp"
#include "mcp/tools/tool_services.hpp"

namespace quillmoor::mcp::server {

// Present while the server runs.
struct RunningServer {
    std::filesystem::path endpoint_file;
    CancelToken cancel;
    std::uint16_t port = 0;
};

class McpServerState {
public:
    McpServerState() = default;
    // Other limits, for tests of slow and many clients.
    explicit McpServerState(ConnectionLimits limits) : m_limits(limits) {}

    // Starts the server, or does nothing when one runs. Fails with one of the
    // "Failed to …" messages of binding and of writing the endpoint file.
    asio::awaitable<std::expected<void, std::string>> start(std::filesystem::path data_dir,
                                                            tools::ToolServices services);
    // Stops the server when one runs; never fails.
    asio::awaitable<void> stop();
    asio::awaitable<bool> is_running();
    // The listener's port while running (for tests and logs).
    asio::awaitable<std::optional<std::uint16_t>> port();

private:
    AsyncGate m_lock{1}; // start and stop never overlap
    std::optional<RunningServer> m_running;
    ConnectionLimits m_limits;
};

} // namespace quillmoor::mcp::server
