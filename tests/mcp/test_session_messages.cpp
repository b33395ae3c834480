// The JSON-RPC side of a session: what each kind of line is answered with.

#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "mcp_harness.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
using Json = support::json::Json;

namespace {

// Far more than the session holds plus what the connection's buffers take
// on both sides, and little enough to queue in a test when it did not.
constexpr std::size_t PUSH_CAP = 100 * 1024 * 1024;

// A server and one initialized client of it.
struct Initialized {
    explicit Initialized(std::string_view protocol = "2025-11-25") {
        EXPECT_TRUE(server.start());
        info = server.endpoint();
        client = std::make_unique<qmt::LoopbackClient>(info.port);
        client->initialize(info.token, protocol);
    }
    qmt::McpHarness server;
    mcp::server::EndpointInfo info;
    std::unique_ptr<qmt::LoopbackClient> client;
};

} // namespace

// JSON.stringify writes half an emoji as a lone \u escape; the grammar
// allows it, so the request is read (the half as U+FFFD) and answered.
TEST(SessionMessages, ALoneSurrogateIsReadAndTheRequestAnswered) {
    Initialized session;
    auto& client = *session.client;
    client.send(R"({"jsonrpc":"2.0","id":41,"method":"tools/call","params":{"name":"search",)"
                R"("arguments":{"query":"a \ud83d"}}})"
                "\n"
                R"({"jsonrpc":"2.0","id":"\udc00","method":"ping"})"
                "\n");
    const std::string ping = std::string(R"({"jsonrpc":"2.0","id":")") + "\xEF\xBF\xBD" + R"(","result":{}})";
    bool pinged = false;
    bool called = false;
    for (int i = 0; i < 2; ++i) {
        auto line = client.read_line();
        ASSERT_TRUE(line);
        if (*line == ping) {
            pinged = true;
            continue;
        }
        auto answer = Json::parse(*line);
        EXPECT_EQ(answer["id"], 41) << *line;
        EXPECT_TRUE(answer.contains("result")) << *line;
        called = true;
    }
    EXPECT_TRUE(pinged && called);
}

// A client that sends and never reads: the session stops reading once a
// bounded amount of its answers waits, instead of queueing every one, and
// each request read is still answered once the client reads.
TEST(SessionMessages, AClientThatReadsNothingIsReadNoFurther) {
    Initialized session;
    auto& client = *session.client;
    const std::string request = R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                                "\n";
    std::string waiting;
    std::size_t pushed = 0;
    auto last_progress = std::chrono::steady_clock::now();
    while (pushed < PUSH_CAP && std::chrono::steady_clock::now() - last_progress < std::chrono::seconds(1)) {
        if (waiting.empty())
            for (int i = 0; i < 1000; ++i) waiting += request;
        auto sent = client.send_without_waiting(waiting);
        if (sent == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        waiting.erase(0, sent);
        pushed += sent;
        last_progress = std::chrono::steady_clock::now();
    }
    EXPECT_LT(pushed, PUSH_CAP) << "the session kept reading from a client that reads nothing";
    // A request cut short by the end of input is never read as one.
    client.shutdown_sending();
    EXPECT_TRUE(client.closed_by_server());
    const auto& answers = client.unread();
    EXPECT_EQ(static_cast<std::size_t>(std::count(answers.begin(), answers.end(), '\n')), pushed / request.size());
}
