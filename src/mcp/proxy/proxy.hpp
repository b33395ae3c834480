#pragma once

// "quillmoor --mcp": relays an assistant's standard input and output to the
// running application's MCP server, found through its endpoint file. No
// window, catalogue or log; every message of its own goes to standard error.

#include <expected>
#include <filesystem>
#include <string>

#include <asio/awaitable.hpp>

#include "mcp/server/endpoint.hpp"

namespace quillmoor::mcp::proxy {

// The hint that ends the messages about a server that cannot be reached.
inline constexpr const char* START_HINT = "Start Quillmoor and enable the MCP server in Settings, then try again.";

// Runs the relay on a single-threaded runtime of its own; 0 when a side
// reached its end, 1 after a failure (reported on standard error).
int run();

// The endpoint file in the data folder, where the server writes it.
std::expected<server::EndpointInfo, std::string> read_endpoint_info();
std::expected<server::EndpointInfo, std::string> read_endpoint_info_at(const std::filesystem::path& path);

// Connects, sends the token line and relays `input` to the server and the
// server to `output` (file descriptors) until the server closes.
asio::awaitable<std::expected<void, std::string>> proxy_main(std::filesystem::path endpoint_file, int input,
                                                             int output);

} // namespace quillmoor::mcp::proxy
