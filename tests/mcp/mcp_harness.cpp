/*
 * Gives the MCP tests a real server in the test's own process and a TCP client to talk to it. The
 * harness wires the services to a temporary catalogue, starts the server on its runtime and learns
 * port and token from the endpoint file, as an outside client would. The client collects received
 * bytes in one buffer, from which lines are cut and replies matched by id. Failures of the
 * exchange mark the running test as failed and give back an empty value, so a caller goes on
 * unless it checks.
 */
#include "mcp_harness.hpp"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "commands/settings_mcp.hpp"
#include "platform/sys_private_files.hpp"

namespace quillmoor::testing {

namespace json = support::json;
using Clock = std::chrono::steady_clock;

// A failed connect leaves m_fd at -1, so the object still exists and connected() tells the
// outcome; the destructor then has nothing to close.
LoopbackClient::LoopbackClient(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        m_fd = fd;
    else
        ::close(fd);
}

LoopbackClient::~LoopbackClient() {
    if (m_fd >= 0) ::close(m_fd);
}

void LoopbackClient::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write
        // to a closed connection into an error return; without it SIGPIPE would end the whole test
        // process.
        auto n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::size_t LoopbackClient::send_without_waiting(std::string_view bytes) {
    auto n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void LoopbackClient::shutdown_sending() { ::shutdown(m_fd, SHUT_WR); }

std::optional<std::string> LoopbackClient::read_line(std::chrono::milliseconds limit) {
    auto until = Clock::now() + limit;
    for (;;) {
        // Lines already buffered are served before the clock or the socket is looked at, because
        // one recv can bring several replies. An unfinished line stays in m_pending for the next
        // call.
        if (auto nl = m_pending.find('\n'); nl != std::string::npos) {
            auto line = m_pending.substr(0, nl);
            m_pending.erase(0, nl + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd p{m_fd, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check, which alone decides
        // when to give up.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[65536];
        auto n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0) return std::nullopt;
        m_pending.append(buffer, static_cast<std::size_t>(n));
    }
}

bool LoopbackClient::closed_by_server(std::chrono::milliseconds limit) {
    auto until = Clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[4096];
        auto n = ::recv(m_fd, buffer, sizeof buffer, 0);
        // An orderly end (0) and a reset (-1) both count as closed. Bytes that came before are
        // kept, so unread() can show what the server said first.
        if (n <= 0) return true;
        m_pending.append(buffer, static_cast<std::size_t>(n));
    }
}

json::Json LoopbackClient::initialize(std::string_view token, std::string_view protocol) {
    auto id = m_next_id++;
    json::Json init = {{"jsonrpc", "2.0"},
                       {"id", id},
                       {"method", "initialize"},
                       {"params",
                        {{"protocolVersion", protocol},
                         {"capabilities", json::Json::object()},
                         {"clientInfo", {{"name", "test"}, {"version", "1"}}}}}};
    send(std::string(token) + "\n" + init.dump() + "\n");
    auto line = read_line();
    EXPECT_TRUE(line) << "no initialize answer";
    if (!line) return {};
    // The notice goes out only after the answer has been read, and its own lack of an id means no
    // reply is to be awaited.
    send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
         "\n");
    return json::Json::parse(*line)["result"];
}

json::Json LoopbackClient::request(std::string_view method, json::Json params) {
    auto id = m_next_id++;
    json::Json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
    send(message.dump() + "\n");
    for (;;) {
        auto line = read_line();
        EXPECT_TRUE(line) << "no answer to " << method;
        if (!line) return {};
        auto reply = json::Json::parse(*line);
        // Lines with another id, or none, are dropped for good, so replies to messages sent by
        // hand must be read before calling this. Each line gets a fresh time limit.
        if (reply.value("id", json::Json()) == id) return reply;
    }
}

json::Json LoopbackClient::call_tool(std::string_view name, json::Json arguments) {
    auto reply = request("tools/call", {{"name", name}, {"arguments", std::move(arguments)}});
    return reply.contains("error") ? reply["error"] : reply["result"];
}

json::Json tool_json(const json::Json& reply) {
    // The default is the failing value: a protocol error object has no "isError" and so fails
    // here, as it does in tool_error_text with the opposite default.
    EXPECT_EQ(reply.value("isError", true), false) << reply.dump();
    if (!reply.contains("content")) return {};
    return json::Json::parse(reply["content"][0]["text"].get<std::string>());
}

std::string tool_error_text(const json::Json& reply) {
    EXPECT_EQ(reply.value("isError", false), true) << reply.dump();
    if (!reply.contains("content")) return reply.dump();
    return reply["content"][0]["text"].get<std::string>();
}

bool message_matches(const std::string& text, const std::string& expected) {
    auto ellipsis = expected.rfind("…");
    // The ellipsis takes three bytes in UTF-8. For "Unknown…" it is found at 7 and 7 + 3 equals
    // the size 10, so the first 7 bytes are compared as a prefix; an ellipsis further in is
    // compared literally.
    if (ellipsis != std::string::npos && ellipsis + 3 == expected.size())
        return text.starts_with(expected.substr(0, ellipsis));
    return text == expected;
}

McpHarness::McpHarness(std::chrono::milliseconds token_timeout, std::chrono::milliseconds search_limit)
    : McpHarness(mcp::server::ConnectionLimits{token_timeout}, search_limit) {}

// m_provider gets its value from its member initializer and must stay declared before
// m_orchestrator, which is built from it.
McpHarness::McpHarness(mcp::server::ConnectionLimits limits, std::chrono::milliseconds search_limit)
    : m_state(limits),
      m_orchestrator(std::make_shared<search::orchestrator::SearchOrchestrator>(m_provider, search_limit)) {}

// The server must stop while the runtime and the list of opened paths are still alive, since
// block_on needs the first and the launcher writes to the second.
McpHarness::~McpHarness() { stop(); }

std::expected<void, std::string> McpHarness::start() {
    platform::desktop::Launcher launcher;
    launcher.open = [this](const std::string& path) -> support::Result<void> {
        std::lock_guard lock(m_opened_mutex);
        m_opened.push_back(path);
        return {};
    };
    auto services = commands::settings::mcp_services(m_catalogue.db(), m_runtime, m_orchestrator, launcher);
    services.version = "9.8.7";
    return support::block_on(m_runtime, m_state.start(m_data.path(), std::move(services)));
}

std::vector<std::string> McpHarness::opened() const {
    std::lock_guard lock(m_opened_mutex);
    return m_opened;
}

void McpHarness::stop() { support::block_on(m_runtime, m_state.stop()); }

mcp::server::EndpointInfo McpHarness::endpoint() const {
    auto text = platform::sys::read_whole_file(endpoint_file().string());
    EXPECT_TRUE(text) << "no endpoint file";
    auto info = mcp::server::parse_endpoint_info(text.value_or(""));
    EXPECT_TRUE(info) << info.error();
    // EXPECT does not end the function, so an unreadable file yields a default EndpointInfo after
    // the failure is recorded.
    return info.value_or(mcp::server::EndpointInfo{});
}

void McpHarness::exec(const std::string& sql) {
    auto done = db().with_connection_mut([&](persistence::Connection& c) { return c.execute_batch(sql); });
    // ASSERT leaves only this function; the calling test is marked failed but runs on.
    ASSERT_TRUE(done) << done.error().display() << "\n" << sql;
}

} // namespace quillmoor::testing
