#pragma once

// Accepting connections on the loopback listener and checking each one's
// token line before the MCP session takes the socket over.

#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "mcp/cancel_token.hpp"
#include "mcp/server/rejection_log.hpp"
#include "mcp/tools/tool_services.hpp"

namespace quillmoor::mcp::server {

// The longest token line accepted, not counting its "\n".
inline constexpr std::size_t MAX_TOKEN_LINE_BYTES = 256;

// How connections that have not shown their token are held. A relay sends
// its token the moment it connects; whatever is still silent after the
// time limit is no relay.
struct ConnectionLimits {
    // How long a client has for its token line, from the moment it is accepted.
    std::chrono::milliseconds token_timeout{3'000};
    // Connections still waiting for their token line; one beyond is closed at once.
    std::size_t most_awaiting_token = 32;
    // How often repeated rejections are summed up in the log (RejectionLog).
    std::chrono::milliseconds rejection_summary_interval{60'000};
};

// What every connection of one running server shares.
struct ConnectionContext {
    std::string token;
    tools::ToolServices services;
    ConnectionLimits limits;
    // The connections accepted whose token line has not yet been judged.
    std::shared_ptr<std::atomic<std::size_t>> awaiting_token = std::make_shared<std::atomic<std::size_t>>(0);
    std::shared_ptr<RejectionLog> rejections;
};

// Reads the token line one byte at a time, so that nothing after its "\n"
// is taken from the socket. Fails with "read error: {}", "connection closed
// before token", "token line too long" or "token not valid UTF-8".
asio::awaitable<std::expected<std::string, std::string>> read_token_line(asio::ip::tcp::socket& socket);

// Serves one accepted connection: the token line within its time limit,
// then the MCP session until it ends or `cancel` fires.
asio::awaitable<void> serve_connection(asio::ip::tcp::socket socket, std::shared_ptr<const ConnectionContext> context,
                                       CancelToken cancel);

// Accepts connections until `cancel` fires, each served as its own task on
// a strand of its own; beyond the limit of connections awaiting their
// token, a new one is closed at once. Failed accepts are retried after a
// pause that grows while they keep failing, so running out of descriptors
// does not spin.
asio::awaitable<void> accept_loop(asio::ip::tcp::acceptor acceptor, std::shared_ptr<const ConnectionContext> context,
                                  CancelToken cancel);

} // namespace quillmoor::mcp::server
