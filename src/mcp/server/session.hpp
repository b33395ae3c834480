#pragma once

// Newline-delimited JSON-RPC on one accepted connection, once its token
// line has been accepted: "ping" at any time; before "initialize" every
// other request is answered with an error and the session stays open; once
// "initialize" is answered, "tools/list" and "tools/call" too, each request
// served as its own task (the client's "initialized" notice is not awaited).

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "mcp/cancel_token.hpp"
#include "mcp/tools/tool_server.hpp"

namespace quillmoor::mcp::server {

// The longest JSON-RPC message a client may send; a longer line ends the connection.
inline constexpr std::size_t MAX_MESSAGE_BYTES = 16 * 1024 * 1024;

// Serves the session until the client closes its side, the connection
// fails, or `cancel` is cancelled. After the client's end of input the
// replies still owed are sent before the connection closes. Every outcome
// is logged, never returned.
asio::awaitable<void> serve_session(asio::ip::tcp::socket socket, tools::QuillmoorMcp handler, CancelToken cancel);

} // namespace quillmoor::mcp::server
