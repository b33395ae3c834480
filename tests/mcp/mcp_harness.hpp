#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helpers/catalogue.hpp"
#include "helpers/fake_search_provider.hpp"
#include "helpers/temp_dir.hpp"
#include "mcp/server/endpoint.hpp"
#include "mcp/server/server_state.hpp"
#include "search/orchestrator/search_orchestrator.hpp"
#include "support/json.hpp"
#include "support/runtime.hpp"

namespace quillmoor::testing {

// Generous bounds for a loaded machine; nothing here measures speed.
inline constexpr std::chrono::milliseconds WAIT_LONG{20'000};

// A plain blocking TCP client on 127.0.0.1, reading with bounded waits.
class LoopbackClient {
public:
    explicit LoopbackClient(std::uint16_t port);
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool connected() const { return m_fd >= 0; }
    void send(std::string_view bytes);
    // As much of `bytes` as the connection takes at once: what was sent.
    std::size_t send_without_waiting(std::string_view bytes);
    // Ends our side's output, as a client whose input closed does.
    void shutdown_sending();
    // The next line without its "\n", or none when the server closed first or nothing came in time.
    std::optional<std::string> read_line(std::chrono::milliseconds limit = WAIT_LONG);
    // True when the server closes the connection (after any bytes) within `limit`.
    bool closed_by_server(std::chrono::milliseconds limit = WAIT_LONG);
    // Bytes received and not yet read as lines.
    const std::string& unread() const { return m_pending; }

    // Sends the token line, "initialize" (asking for `protocol`) and
    // "initialized"; answers the initialize result.
    support::json::Json initialize(std::string_view token, std::string_view protocol = "2025-11-25");
    // One request; answers the whole JSON-RPC reply with that id.
    support::json::Json request(std::string_view method, support::json::Json params);
    // "tools/call" of one tool: the reply's "result" or "error" object.
    support::json::Json call_tool(std::string_view name, support::json::Json arguments);

private:
    int m_fd = -1;
    std::string m_pending;
    std::int64_t m_next_id = 1;
};

// The text of a successful tool result, parsed; fails the test otherwise.
support::json::Json tool_json(const support::json::Json& reply);
// The text of a tool error result; fails the test when the call succeeded.
std::string tool_error_text(const support::json::Json& reply);
// Whether a message is `expected` exactly, or starts with it when `expected` ends with "…".
bool message_matches(const std::string& text, const std::string& expected);

// A running MCP server over a temporary catalogue and data folder, with the
// services the application hands it: content search over a fake provider,
// and opening through a launcher that only records the paths it is given.
class McpHarness {
public:
    explicit McpHarness(std::chrono::milliseconds token_timeout = std::chrono::milliseconds(10'000),
                        std::chrono::milliseconds search_limit = search::orchestrator::LOCAL_SEARCH_LIMIT);
    explicit McpHarness(mcp::server::ConnectionLimits limits,
                        std::chrono::milliseconds search_limit = search::orchestrator::LOCAL_SEARCH_LIMIT);
    ~McpHarness();

    persistence::store::Database& db() { return m_catalogue.db(); }
    support::Runtime& runtime() { return m_runtime; }
    const std::filesystem::path& data_dir() const { return m_data.path(); }
    std::filesystem::path endpoint_file() const { return mcp::server::endpoint_path(m_data.path()); }
    mcp::server::McpServerState& state() { return m_state; }
    FakeSearchProvider& search_provider() { return *m_provider; }
    search::orchestrator::SearchOrchestrator& orchestrator() { return *m_orchestrator; }
    // The local paths handed to the default application so far.
    std::vector<std::string> opened() const;

    std::expected<void, std::string> start();
    void stop();
    mcp::server::EndpointInfo endpoint() const;
    // Runs SQL on the writer (seeding).
    void exec(const std::string& sql);

private:
    TempDir m_data;
    TempCatalogue m_catalogue;
    support::Runtime m_runtime{3, 2};
    mcp::server::McpServerState m_state;
    std::shared_ptr<FakeSearchProvider> m_provider = std::make_shared<FakeSearchProvider>();
    std::shared_ptr<search::orchestrator::SearchOrchestrator> m_orchestrator;
    mutable std::mutex m_opened_mutex;
    std::vector<std::string> m_opened;
};

} // namespace quillmoor::testing
