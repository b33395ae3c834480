// The JSON-RPC side of a session: what each kind of line is answered with.

#include <gtest/gtest.h>

#include "mcp_harness.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
using Json = support::json::Json;

namespace {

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
