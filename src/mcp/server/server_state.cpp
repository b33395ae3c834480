/*
 * Starts and stops the loopback server and answers whether it runs and on which port. Each public
 * coroutine first takes the gate m_lock and keeps it until it returns, so m_running is never seen
 * halfway through a start or stop. start() sets m_running only as its last step, so a failure on
 * the way leaves the state stopped and a later call can try again.
 */
#include "mcp/server/server_state.hpp"

#include <memory>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/strand.hpp>
#include <fmt/format.h>

#include "mcp/server/connection.hpp"
#include "mcp/server/endpoint.hpp"
#include "mcp/server/log.hpp"
#include "mcp/server/token.hpp"
#include "platform/sys_process.hpp"

namespace quillmoor::mcp::server {

using asio::ip::tcp;
namespace fs = std::filesystem;

namespace {

template <class Executor> std::expected<tcp::acceptor, std::string> bind_loopback(Executor executor) {
    tcp::acceptor acceptor(executor);
    asio::error_code ec;
    // Port 0 lets the system pick a free port, which is why start() asks the acceptor for its
    // local endpoint afterwards.
    tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
    acceptor.open(loopback.protocol(), ec);
    if (!ec) acceptor.bind(loopback, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return std::unexpected(fmt::format("Failed to bind MCP listener: {}", ec.message()));
    return acceptor;
}

} // namespace

asio::awaitable<std::expected<void, std::string>> McpServerState::start(fs::path data_dir,
                                                                        tools::ToolServices services) {
    auto locking = m_lock.acquire();
    auto lock = co_await std::move(locking);
    // A second start succeeds without using its arguments; the running server keeps its folder and
    // services.
    if (m_running) co_return std::expected<void, std::string>{};

    auto strand = asio::make_strand(services.runtime->executor());
    auto acceptor = bind_loopback(strand);
    if (!acceptor) co_return std::unexpected(acceptor.error());
    asio::error_code ec;
    auto local = acceptor->local_endpoint(ec);
    if (ec) co_return std::unexpected(fmt::format("Failed to read MCP listener address: {}", ec.message()));

    auto token = generate_token();
    auto file = endpoint_path(data_dir);
    // The socket already listens at this point, so a client that reads the file at once can
    // connect and wait in the backlog until the accept loop runs. If writing fails, the acceptor
    // closes as it goes out of scope.
    auto written =
        write_endpoint_file(file, EndpointInfo{local.port(), token, platform::sys::current_pid(), services.version});
    if (!written) co_return std::unexpected(written.error());

    CancelToken cancel;
    // Runs on the plain executor, not the accept strand, so the log relies on its own mutex.
    auto rejections = std::make_shared<RejectionLog>(services.runtime->executor(), m_limits.rejection_summary_interval);
    auto context = std::make_shared<const ConnectionContext>(
        ConnectionContext{token, services, m_limits, std::make_shared<std::atomic<std::size_t>>(0), rejections});
    auto loop = accept_loop(std::move(*acceptor), std::move(context), cancel);
    asio::co_spawn(strand, std::move(loop), asio::detached);
    logger()->info("MCP server listening on 127.0.0.1:{}", local.port());
    m_running = RunningServer{file, cancel, local.port()};
    co_return std::expected<void, std::string>{};
}

asio::awaitable<void> McpServerState::stop() {
    auto locking = m_lock.acquire();
    auto lock = co_await std::move(locking);
    // Emptying m_running first makes a repeated stop do nothing.
    auto running = std::exchange(m_running, std::nullopt);
    if (!running) co_return;
    running->cancel.cancel();
    // The file normally carries our own pid and is deleted; if another live process has since
    // written its own there, it stays.
    remove_endpoint_file_at(running->endpoint_file);
    logger()->info("MCP server stopped");
}

asio::awaitable<bool> McpServerState::is_running() {
    auto locking = m_lock.acquire();
    auto lock = co_await std::move(locking);
    co_return m_running.has_value();
}

asio::awaitable<std::optional<std::uint16_t>> McpServerState::port() {
    auto locking = m_lock.acquire();
    auto lock = co_await std::move(locking);
    co_return m_running ? std::optional<std::uint16_t>(m_running->port) : std::nullopt;
}

} // namespace quillmoor::mcp::server
