// The stdio relay in process: its messages when no server can be reached,
// and the bytes it carries both ways when one can.

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <sys/ioctl.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "mcp/proxy/proxy.hpp"
#include "mcp_harness.hpp"
#include "platform/sys_process.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
namespace fs = std::filesystem;
using Json = support::json::Json;

namespace {

const std::string HINT = "Start Quillmoor and enable the MCP server in Settings, then try again.";

// One run of the relay over two pipes, on its own single-threaded loop.
class RelayRun {
public:
    // The relay reads from the first pipe and writes to the second, while the test holds the other
    // two ends. The coroutine gets its own thread because the test has to feed input and watch
    // output while it runs.
    explicit RelayRun(fs::path endpoint_file) {
        EXPECT_EQ(::pipe(m_in), 0);
        EXPECT_EQ(::pipe(m_out), 0);
        m_thread = std::thread([this, endpoint_file] {
            asio::io_context io(1);
            asio::co_spawn(io, mcp::proxy::proxy_main(endpoint_file, m_in[0], m_out[1]),
                           [&](std::exception_ptr, std::expected<void, std::string> result) {
                               // The result is published before the loop is stopped, so a waiting
                               // test can see it slightly before the thread ends.
                               m_result.set_value(std::move(result));
                               io.stop();
                           });
            // Returns once the handler above stops the loop. Closing the write end afterwards is
            // what gives output() and the discarding thread their end of file.
            io.run();
            ::close(m_out[1]);
        });
    }
    // Input is closed first so that a relay still reading can finish. The read ends are closed
    // only after both threads are joined, as they use those descriptors until then. A relay
    // blocked on a full output pipe would hold up the join; discard_output() exists for that case.
    ~RelayRun() {
        close_input();
        if (m_thread.joinable()) m_thread.join();
        if (m_discarder.joinable()) m_discarder.join();
        ::close(m_in[0]);
        ::close(m_out[0]);
    }

    void write(const std::string& bytes) {
        EXPECT_EQ(::write(m_in[1], bytes.data(), bytes.size()), (ssize_t)bytes.size());
    }
    void close_input() {
        // Leaving -1 behind makes a second call harmless, which matters because the destructor
        // calls this again.
        if (m_in[1] >= 0) ::close(std::exchange(m_in[1], -1));
    }
    std::expected<void, std::string> result() {
        auto ended = result_within(qmt::WAIT_LONG);
        EXPECT_TRUE(ended);
        return ended ? *ended : std::unexpected(std::string("the relay did not end"));
    }
    // The result when the relay ends within `limit`.
    std::optional<std::expected<void, std::string>> result_within(std::chrono::milliseconds limit) {
        // A promise hands out its future only once, so it is kept for the next call when this one
        // runs out of time.
        if (!m_future.valid()) m_future = m_result.get_future();
        if (m_future.wait_for(limit) != std::future_status::ready) return std::nullopt;
        // Takes the result out and leaves the future invalid, so this must not be called again
        // once it has returned a result.
        return m_future.get();
    }
    // Bytes the relay wrote and nobody has read yet.
    std::size_t output_waiting() const {
        // Asks how many bytes sit in the pipe without taking them out, so the relay stays blocked.
        int n = 0;
        ::ioctl(m_out[0], FIONREAD, &n);
        return static_cast<std::size_t>(n);
    }
    // Reads and drops the relay's output from now on, so that it can end.
    void discard_output() {
        m_discarder = std::thread([fd = m_out[0]] {
            char buffer[4096];
            while (::read(fd, buffer, sizeof buffer) > 0) {}
        });
    }
    // Everything the relay wrote to its output, once it ended.
    std::string output() {
        // Waits for the relay before reading anything, so it suits only runs whose output fits in
        // the pipe; a larger one would block the relay and this join with it.
        if (m_thread.joinable()) m_thread.join();
        std::string all;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(m_out[0], buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<std::size_t>(n));
        return all;
    }

private:
    int m_in[2] = {-1, -1};
    int m_out[2] = {-1, -1};
    std::promise<std::expected<void, std::string>> m_result;
    std::future<std::expected<void, std::string>> m_future;
    std::thread m_thread;
    std::thread m_discarder;
};

void write_endpoint(const fs::path& path, std::uint16_t port, std::uint32_t pid, const std::string& token = "t") {
    ASSERT_TRUE(mcp::server::write_endpoint_file(path, {port, token, pid, "1"}));
}

// Port 0 lets the system choose a free port, and the acceptor closes on return, so a connection to
// that port is then refused.
std::uint16_t closed_port() {
    asio::io_context io;
    asio::ip::tcp::acceptor a(io, {asio::ip::address_v4::loopback(), 0});
    return a.local_endpoint().port();
}

} // namespace

TEST(Relay, SaysWhyNoServerCanBeReached) {
    qmt::TempDir dir;
    auto path = dir / "mcp-endpoint.json";
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string message;
    };
    auto port = closed_port();
    // The stale case names port 1 and still reports the exited process, so the pid is checked
    // before any connection is tried. The closed-port case uses this process's own pid to get past
    // that check.
    const std::vector<Case> cases = {
        {"no file", [] {},
         fmt::format("Quillmoor's MCP server is not running (no mcp-endpoint.json at {}). {}", path.string(), HINT)},
        {"a dead process", [&] { write_endpoint(path, 1, 4'000'000); },
         "Quillmoor's MCP server is not running — mcp-endpoint.json is stale (it was written by process 4000000, "
         "which has exited). " +
             HINT},
        {"a closed port", [&] { write_endpoint(path, port, platform::sys::current_pid()); },
         fmt::format("could not connect to the Quillmoor MCP server on port {} (Connection refused). The endpoint "
                     "file may be stale (app closed or crashed). {}",
                     port, HINT)},
    };
    for (const auto& c : cases) {
        fs::remove(path);
        c.prepare();
        RelayRun relay(path);
        auto result = relay.result();
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.message) << c.name;
        // The reason travels only in the result; nothing of it may reach the output, which carries
        // protocol messages.
        EXPECT_EQ(relay.output(), "") << c.name;
    }
    std::ofstream(path) << "{not json";
    RelayRun relay(path);
    auto result = relay.result();
    ASSERT_FALSE(result);
    // Only the start and the end are checked, as the middle is the JSON parser's own wording.
    EXPECT_TRUE(result.error().starts_with("malformed " + path.string() + ": ")) << result.error();
    EXPECT_TRUE(result.error().ends_with(". " + HINT)) << result.error();
}

TEST(Relay, CarriesTheSessionAndTheRepliesOwedAfterInputEnds) {
    qmt::McpHarness server;
    ASSERT_TRUE(server.start());
    RelayRun relay(server.endpoint_file());
    relay.write(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})"
                "\n"
                R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                "\n"
                R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"index_overview"}})"
                "\n");
    // Input ends right after the requests are written, so the replies are still owed at that
    // moment and the relay has to stay until they have come through.
    relay.close_input();
    EXPECT_TRUE(relay.result());
    auto output = relay.output();
    std::vector<Json> replies;
    std::size_t start = 0;
    for (auto nl = output.find('\n'); nl != std::string::npos; start = nl + 1, nl = output.find('\n', start))
        replies.push_back(Json::parse(output.substr(start, nl - start)));
    // Three messages went in but only two replies come out, since a notification gets none.
    ASSERT_EQ(replies.size(), 2u) << output;
    EXPECT_EQ(replies[0]["result"]["serverInfo"]["name"], "quillmoor");
    EXPECT_EQ(replies[1]["id"], 2);
    EXPECT_EQ(qmt::tool_json(replies[1]["result"])["total_files"], 0);
}

TEST(Relay, AWrongTokenEndsQuietlyWithNothingRelayed) {
    qmt::McpHarness server;
    ASSERT_TRUE(server.start());
    qmt::TempDir dir;
    // Port and pid are real, so the token is the only thing that can be refused. The relay then
    // ends without an error.
    write_endpoint(dir / "mcp-endpoint.json", server.endpoint().port, platform::sys::current_pid(), "wrong");
    RelayRun relay(dir / "mcp-endpoint.json");
    EXPECT_TRUE(relay.result());
    EXPECT_EQ(relay.output(), "");
}

// An assistant that stopped reading: the relay's writes to its output hang,
// so it reads nothing from the server either. When the server goes, the
// relay goes too instead of waiting on that output for ever.
TEST(Relay, BlockedOnUnreadOutputItEndsWhenTheServerGoes) {
    qmt::McpHarness server;
    ASSERT_TRUE(server.start());
    RelayRun relay(server.endpoint_file());
    std::string requests = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})"
                           "\n";
    // The requests come to less than 5 KB, so writing them cannot block the test, while their
    // answers overfill the output pipe. Input stays open, so the relay has no reason to end by
    // itself.
    for (int i = 0; i < 100; ++i)
        requests += R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
                    "\n";
    relay.write(requests);
    // A pipe holds 64 KiB, far less than the answers: the relay soon hangs writing.
    auto until = std::chrono::steady_clock::now() + qmt::WAIT_LONG;
    // Waits for 48 KiB, short of the full 64, because a blocked writer need not have filled the
    // pipe to its last byte.
    while (relay.output_waiting() < 48 * 1024 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GE(relay.output_waiting(), 48u * 1024);
    server.stop();
    auto ended = relay.result_within(qmt::WAIT_LONG);
    // Must come before the assertion, which leaves the test at once: the destructor would then
    // join a relay still stuck on its output and never return.
    if (!ended) relay.discard_output();
    ASSERT_TRUE(ended) << "the relay kept waiting on its output after the server went";
    ASSERT_FALSE(*ended);
    EXPECT_EQ(ended->error(), "the server closed the connection while standard output was not being read");
}
