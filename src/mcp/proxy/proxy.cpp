#include "mcp/proxy/proxy.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>

#include "platform/sys_private_files.hpp"
#include "platform/sys_process.hpp"
#include "platform/sys_socket.hpp"
#include "support/dirs.hpp"

namespace quillmoor::mcp::proxy {

namespace fs = std::filesystem;
using asio::ip::tcp;

namespace {

constexpr auto AWAIT_TUPLE = asio::experimental::as_tuple(asio::use_awaitable);
constexpr std::size_t RELAY_BUFFER_BYTES = 8192;

// Once the server is gone, standard output that takes nothing for this
// long is taken as read by nobody, and the relay ends rather than wait on it.
constexpr auto UNREAD_OUTPUT_LIMIT = std::chrono::seconds(5);
constexpr auto SERVER_WATCH_PAUSE = std::chrono::milliseconds(250);

// The first final word of either relay, and the timer proxy_main waits on.
struct RelayOutcome {
    explicit RelayOutcome(asio::any_io_executor executor) : done(executor) {}
    std::optional<std::optional<std::string>> result; // set once: nothing for a clean end, else the message
    asio::steady_timer done;

    void finish(std::optional<std::string> message) {
        if (result) return;
        result = std::move(message);
        done.cancel();
    }
};

// The connection and our own copies of the two descriptors, shared by the
// relays so that an abandoned one never touches a closed stream.
struct Streams {
    tcp::socket socket;
    asio::posix::stream_descriptor input;
    asio::posix::stream_descriptor output;
    // When the write to standard output under way began; none between writes.
    std::optional<std::chrono::steady_clock::time_point> output_write_since;
};

// Copies `from` to `to` until `from` ends; answers the first error's text.
// `writing_since` notes each write while it lasts.
template <class From, class To> asio::awaitable<std::optional<std::string>>
copy_stream(From& from, To& to, const char* failure,
            std::optional<std::chrono::steady_clock::time_point>* writing_since = nullptr) {
    std::array<char, RELAY_BUFFER_BYTES> buffer{};
    for (;;) {
        auto read = from.async_read_some(asio::buffer(buffer), AWAIT_TUPLE);
        auto [read_error, n] = co_await std::move(read);
        if (read_error == asio::error::eof) co_return std::nullopt;
        if (read_error) co_return fmt::format("{}: {}", failure, read_error.message());
        if (writing_since) *writing_since = std::chrono::steady_clock::now();
        auto write = asio::async_write(to, asio::buffer(buffer.data(), n), AWAIT_TUPLE);
        auto [write_error, written] = co_await std::move(write);
        if (writing_since) writing_since->reset();
        if (write_error) co_return fmt::format("{}: {}", failure, write_error.message());
    }
}

// Standard input to the server. At its end the sending half is shut down so
// the server sees the end of input; the server still delivers the replies it
// owes, so the relay goes on until the downstream side finishes.
asio::awaitable<void> upstream(std::shared_ptr<Streams> streams, std::shared_ptr<RelayOutcome> outcome) {
    auto copy = copy_stream(streams->input, streams->socket, "stdin->server pipe failed");
    auto failed = co_await std::move(copy);
    if (failed) {
        outcome->finish(std::move(failed));
        co_return;
    }
    asio::error_code ignored;
    streams->socket.shutdown(tcp::socket::shutdown_send, ignored);
}

// The server to standard output, until the server closes the connection.
asio::awaitable<void> downstream(std::shared_ptr<Streams> streams, std::shared_ptr<RelayOutcome> outcome) {
    auto copy =
        copy_stream(streams->socket, streams->output, "server->stdout pipe failed", &streams->output_write_since);
    auto failed = co_await std::move(copy);
    outcome->finish(std::move(failed));
}

// A relay whose standard output nobody reads stops reading from the server,
// so it would never see the server's end behind what waits unread; the
// socket is asked directly now and then while a write hangs.
asio::awaitable<void> watch_server_end(std::shared_ptr<Streams> streams, std::shared_ptr<RelayOutcome> outcome) {
    asio::steady_timer pause(co_await asio::this_coro::executor);
    while (!outcome->result) {
        pause.expires_after(SERVER_WATCH_PAUSE);
        auto wait = pause.async_wait(AWAIT_TUPLE);
        co_await std::move(wait);
        const auto& since = streams->output_write_since;
        if (outcome->result || !since || std::chrono::steady_clock::now() - *since < UNREAD_OUTPUT_LIMIT) continue;
        if (platform::sys::peer_has_closed(streams->socket.native_handle()))
            outcome->finish("the server closed the connection while standard output was not being read");
    }
}

std::string stale_message(const fs::path& path, std::uint32_t pid) {
    return fmt::format("Quillmoor's MCP server is not running — {} is stale (it was written by process {}, which has "
                       "exited). {}",
                       path.filename().string(), pid, START_HINT);
}

} // namespace

std::expected<server::EndpointInfo, std::string> read_endpoint_info_at(const fs::path& path) {
    auto text = platform::sys::read_whole_file(path.string());
    if (!text) {
        if (text.error().errno_code == ENOENT)
            return std::unexpected(fmt::format("Quillmoor's MCP server is not running (no {} at {}). {}",
                                               server::ENDPOINT_FILE_NAME, path.string(), START_HINT));
        return std::unexpected(fmt::format("could not read {}: {}", path.string(), text.error().message));
    }
    auto info = server::parse_endpoint_info(*text);
    if (!info) return std::unexpected(fmt::format("malformed {}: {}. {}", path.string(), info.error(), START_HINT));
    return info;
}

std::expected<server::EndpointInfo, std::string> read_endpoint_info() {
    return read_endpoint_info_at(server::endpoint_path(support::dirs::app_data_dir()));
}

asio::awaitable<std::expected<void, std::string>> proxy_main(fs::path endpoint_file, int input, int output) {
    auto info = read_endpoint_info_at(endpoint_file);
    if (!info) co_return std::unexpected(info.error());
    if (!platform::sys::process_exists(info->pid)) co_return std::unexpected(stale_message(endpoint_file, info->pid));

    auto executor = co_await asio::this_coro::executor;
    auto& io = static_cast<asio::io_context&>(executor.context());
    tcp::socket socket(io);
    auto connect = socket.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), info->port), AWAIT_TUPLE);
    auto [connect_error] = co_await std::move(connect);
    if (connect_error)
        co_return std::unexpected(fmt::format("could not connect to the Quillmoor MCP server on port {} ({}). The "
                                              "endpoint file may be stale (app closed or crashed). {}",
                                              info->port, connect_error.message(), START_HINT));
    auto line = info->token + "\n";
    auto send = asio::async_write(socket, asio::buffer(line), AWAIT_TUPLE);
    auto [send_error, sent] = co_await std::move(send);
    if (send_error) co_return std::unexpected(fmt::format("failed to send auth token: {}", send_error.message()));

    // run() stops the loop once this returns, so the relay still running is
    // abandoned, never resumed.
    auto streams =
        std::make_shared<Streams>(Streams{std::move(socket), asio::posix::stream_descriptor(io, ::dup(input)),
                                          asio::posix::stream_descriptor(io, ::dup(output)), std::nullopt});
    auto outcome = std::make_shared<RelayOutcome>(executor);
    outcome->done.expires_at(asio::steady_timer::time_point::max());
    asio::co_spawn(io, upstream(streams, outcome), asio::detached);
    asio::co_spawn(io, downstream(streams, outcome), asio::detached);
    asio::co_spawn(io, watch_server_end(streams, outcome), asio::detached);
    while (!outcome->result) {
        auto wait = outcome->done.async_wait(AWAIT_TUPLE);
        co_await std::move(wait);
    }
    if (*outcome->result) co_return std::unexpected(**outcome->result);
    co_return std::expected<void, std::string>{};
}

int run() {
    std::optional<asio::io_context> io;
    try {
        io.emplace(1);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillmoor --mcp: failed to start async runtime: %s\n", e.what());
        return 1;
    }
    std::optional<std::expected<void, std::string>> result;
    // Ended by its assistant or a terminal, the relay just stops: closing the
    // connection is all the server needs to see.
    asio::signal_set stop_signals(*io, SIGTERM, SIGINT, SIGHUP);
    stop_signals.async_wait([&](const asio::error_code& error, int) {
        if (error || result) return;
        result = std::expected<void, std::string>{};
        io->stop();
    });
    auto main_task = proxy_main(server::endpoint_path(support::dirs::app_data_dir()), STDIN_FILENO, STDOUT_FILENO);
    asio::co_spawn(*io, std::move(main_task), [&](std::exception_ptr error, std::expected<void, std::string> value) {
        if (error)
            result = std::unexpected(std::string("internal error"));
        else
            result = std::move(value);
        asio::error_code ignored;
        stop_signals.cancel(ignored);
        io->stop();
    });
    io->run();
    if (!*result) {
        std::fprintf(stderr, "quillmoor --mcp: %s\n", result->error().c_str());
        return 1;
    }
    return 0;
}

} // namespace quillmoor::mcp::proxy
