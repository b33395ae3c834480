/*
 * Accepts TCP connections and lets one through to an MCP session only after its first line has
 * matched the server's token. accept_loop gives each connection its own strand and spawns
 * serve_connection there, which reads the line under a time limit, then either notes a rejection
 * and closes, or hands the socket to serve_session. The two share the awaiting_token count, raised
 * at accept and lowered when the token read ends, which bounds the connections still unproven.
 * Cancelling the token closes the listener and ends the loop.
 */
#include "mcp/server/connection.hpp"

#include <algorithm>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "mcp/server/log.hpp"
#include "mcp/server/session.hpp"
#include "mcp/server/token.hpp"
#include "mcp/tools/tool_server.hpp"
#include "support/utf8.hpp"

namespace quillmoor::mcp::server {

using asio::ip::tcp;

namespace {

constexpr auto AWAIT_TUPLE = asio::experimental::as_tuple(asio::use_awaitable);

constexpr std::chrono::milliseconds FIRST_ACCEPT_PAUSE{10};
constexpr std::chrono::milliseconds LONGEST_ACCEPT_PAUSE{1000};

void close_quietly(tcp::socket& socket) {
    asio::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

// The token line, or why the connection is turned away (already logged).
asio::awaitable<std::expected<std::string, std::string>> token_within_limit(tcp::socket& socket,
                                                                            std::chrono::milliseconds limit) {
    // The timer's handler runs on the socket's strand, like this coroutine;
    // `armed` keeps a handler that was already due from touching the socket
    // after the read has ended.
    asio::steady_timer deadline(socket.get_executor(), limit);
    auto armed = std::make_shared<bool>(true);
    auto timed_out = std::make_shared<bool>(false);
    deadline.async_wait([armed, timed_out, &socket](asio::error_code ec) {
        if (ec || !*armed) return;
        *timed_out = true;
        asio::error_code ignored;
        // Cancelling makes the pending read finish with an error, which resumes the coroutine
        // below.
        socket.cancel(ignored);
    });
    auto read = read_token_line(socket);
    auto line = co_await std::move(read);
    *armed = false;
    deadline.cancel();
    // This comes before the line is looked at, since a timeout would otherwise be reported as the
    // read error that the cancel caused.
    if (*timed_out) co_return std::unexpected(std::string("token timeout"));
    co_return line;
}

// Sleeps before the next accept, unless the server stops meanwhile.
asio::awaitable<void> pause(std::chrono::milliseconds length, const CancelToken& cancel) {
    auto executor = co_await asio::this_coro::executor;
    auto timer = std::make_shared<asio::steady_timer>(executor, length);
    std::weak_ptr<asio::steady_timer> weak = timer;
    // The callback only posts, so the timer is cancelled on its own executor and not wherever the
    // cancellation came from. The weak pointer makes a late post harmless once the pause is over.
    CancelRegistration wake(cancel, [weak, executor] {
        asio::post(executor, [weak] {
            if (auto t = weak.lock()) t->cancel();
        });
    });
    auto wait = timer->async_wait(AWAIT_TUPLE);
    co_await std::move(wait);
}

} // namespace

asio::awaitable<std::expected<std::string, std::string>> read_token_line(tcp::socket& socket) {
    std::string buffer;
    for (;;) {
        char byte = 0;
        // Reading one byte at a time stops exactly at the newline, so whatever the client sent
        // after it stays in the socket for the session.
        auto read = asio::async_read(socket, asio::buffer(&byte, 1), AWAIT_TUPLE);
        auto [ec, n] = co_await std::move(read);
        if (ec == asio::error::eof) co_return std::unexpected(std::string("connection closed before token"));
        if (ec) co_return std::unexpected("read error: " + ec.message());
        if (byte == '\n') break;
        // The newline is tested first, so a line of exactly MAX_TOKEN_LINE_BYTES passes and one
        // byte more fails. A trailing carriage return counts towards the limit.
        if (buffer.size() >= MAX_TOKEN_LINE_BYTES) co_return std::unexpected(std::string("token line too long"));
        buffer.push_back(byte);
    }
    if (!buffer.empty() && buffer.back() == '\r') buffer.pop_back();
    if (!support::utf8::is_valid_utf8(buffer)) co_return std::unexpected(std::string("token not valid UTF-8"));
    co_return buffer;
}

asio::awaitable<void> serve_connection(tcp::socket socket, std::shared_ptr<const ConnectionContext> context,
                                       CancelToken cancel) {
    auto read = token_within_limit(socket, context->limits.token_timeout);
    auto line = co_await std::move(read);
    // Gives back the place taken in accept_loop before any branch, so accepted, refused and
    // timed-out connections all release it once.
    --*context->awaiting_token;
    if (!line) {
        context->rejections->note(line.error());
        close_quietly(socket);
        co_return;
    }
    if (!token_matches(*line, context->token)) {
        context->rejections->note("bad token");
        close_quietly(socket);
        co_return;
    }
    auto served = serve_session(std::move(socket), tools::QuillmoorMcp(context->services), std::move(cancel));
    co_await std::move(served);
}

asio::awaitable<void> accept_loop(tcp::acceptor listener, std::shared_ptr<const ConnectionContext> context,
                                  CancelToken cancel) {
    auto executor = listener.get_executor();
    // Shared ownership lets the stop callback hold a weak pointer, so a posted close that runs
    // after the loop has ended finds nothing to touch.
    auto acceptor_owner = std::make_shared<tcp::acceptor>(std::move(listener));
    auto& acceptor = *acceptor_owner;
    std::weak_ptr<tcp::acceptor> weak = acceptor_owner;
    CancelRegistration stop(cancel, [weak, executor] {
        asio::post(executor, [weak] {
            asio::error_code ignored;
            if (auto a = weak.lock()) a->close(ignored);
        });
    });
    auto wait = FIRST_ACCEPT_PAUSE;
    while (!cancel.is_cancelled()) {
        auto strand = asio::make_strand(context->services.runtime->executor());
        tcp::socket socket(strand);
        auto accept = acceptor.async_accept(socket, AWAIT_TUPLE);
        auto [ec] = co_await std::move(accept);
        // Closing the acceptor to stop also ends the accept with an error, so cancellation is
        // tested first and a normal stop is not logged as a failure.
        if (cancel.is_cancelled()) break;
        if (ec) {
            logger()->warn("MCP accept failed: {}", ec.message());
            auto rest = pause(wait, cancel);
            co_await std::move(rest);
            // Repeated failures wait 10, 20, 40 and so on up to 640 ms, then 1000 ms each time.
            // One successful accept resets the wait.
            wait = std::min(wait * 2, LONGEST_ACCEPT_PAUSE);
            continue;
        }
        wait = FIRST_ACCEPT_PAUSE;
        if (context->awaiting_token->load() >= context->limits.most_awaiting_token) {
            context->rejections->note("too many connections waiting for their token");
            close_quietly(socket);
            continue;
        }
        // Counted before the task is spawned, so the next accept already sees this connection in
        // the total.
        ++*context->awaiting_token;
        // The peer may be gone already; the error code form then costs only the log line, where
        // the throwing form would end the loop.
        asio::error_code peer_error;
        auto peer = socket.remote_endpoint(peer_error);
        if (!peer_error) logger()->debug("MCP connection from {}:{}", peer.address().to_string(), peer.port());
        auto task = serve_connection(std::move(socket), context, cancel.child());
        asio::co_spawn(strand, std::move(task), asio::detached);
    }
    asio::error_code ignored;
    acceptor.close(ignored);
}

} // namespace quillmoor::mcp::server
