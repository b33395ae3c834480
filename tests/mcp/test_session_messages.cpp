// The JSON-RPC side of a session: what each kind of line is answered with.

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "mcp/server/session.hpp"
#include "mcp_harness.hpp"
#include "seeded_catalogue.hpp"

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

// On a session of the revision that asks receivers to take batches, each
// request of a batch is answered in one array; notifications and answers
// in it get nothing. Other revisions read a batch as one invalid request.
TEST(SessionMessages, BatchesAreAnsweredOnTheRevisionThatHasThem) {
    const std::string batch = R"([{"jsonrpc":"2.0","id":1,"method":"ping"},)"
                              R"({"jsonrpc":"2.0","method":"notifications/progress","params":{}},)"
                              R"({"jsonrpc":"2.0","id":"c","method":"tools/call","params":{"name":"index_overview"}},)"
                              R"({"jsonrpc":"2.0","id":9,"result":{}},)"
                              R"({"jsonrpc":"2.0","id":3,"method":"no/such"},)"
                              R"(7])"
                              "\n";
    {
        Initialized session("2025-03-26");
        auto& client = *session.client;
        client.send(batch);
        auto line = client.read_line();
        ASSERT_TRUE(line);
        auto answers = Json::parse(*line);
        ASSERT_TRUE(answers.is_array()) << *line;
        std::map<std::string, Json> by_id;
        for (const auto& answer : answers) by_id[answer["id"].dump()] = answer;
        EXPECT_EQ(by_id.size(), 4u) << *line;
        EXPECT_EQ(by_id["1"]["result"], Json::object());
        EXPECT_EQ(by_id[R"("c")"]["result"]["isError"], false);
        EXPECT_EQ(by_id["3"]["error"]["code"], -32601);
        EXPECT_EQ(by_id["null"]["error"]["code"], -32600);

        // Nothing to answer: no line at all; an empty batch is one invalid request.
        client.send(R"([{"jsonrpc":"2.0","method":"notifications/progress"}])"
                    "\n"
                    "[]\n");
        auto empty = client.read_line();
        ASSERT_TRUE(empty);
        EXPECT_EQ(Json::parse(*empty)["error"]["code"], -32600) << *empty;
        EXPECT_EQ(Json::parse(*empty)["id"], nullptr);
    }
    Initialized later("2025-06-18");
    later.client->send(batch);
    auto line = later.client->read_line();
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})");
}

// JSON-RPC's invalid requests: an id without a method or an answer, and a
// method that is no string, are -32600 with the request's own id.
TEST(SessionMessages, InvalidRequestsAreAnsweredWithTheirId) {
    Initialized session;
    auto& client = *session.client;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"jsonrpc":"2.0","id":4})",
         R"({"jsonrpc":"2.0","id":4,"error":{"code":-32600,"message":"Invalid Request: a request needs a method"}})"},
        {R"({"jsonrpc":"2.0","id":"s","params":{}})",
         R"({"jsonrpc":"2.0","id":"s","error":{"code":-32600,"message":"Invalid Request: a request needs a method"}})"},
        {R"({"jsonrpc":"2.0","id":5,"method":5})",
         R"({"jsonrpc":"2.0","id":5,"error":{"code":-32600,"message":"Invalid Request: method must be a string"}})"},
        {R"({"jsonrpc":"2.0","id":6,"method":null})",
         R"({"jsonrpc":"2.0","id":6,"error":{"code":-32600,"message":"Invalid Request: method must be a string"}})"},
        {R"({"jsonrpc":"2.0","method":["ping"]})",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: method must be a string"}})"},
    };
    for (const auto& [sent, answered] : cases) {
        // An answer to a request of ours goes unanswered: the ping's answer comes next.
        client.send(R"({"jsonrpc":"2.0","id":99,"result":{}})"
                    "\n" +
                    sent + "\n");
        auto line = client.read_line();
        ASSERT_TRUE(line) << sent;
        EXPECT_EQ(*line, answered);
    }
}

// A cancelled call is never answered; the session goes on.
TEST(SessionMessages, ACancelledCallIsNotAnswered) {
    mcp::server::ConnectionLimits limits;
    qmt::McpHarness server(limits, std::chrono::milliseconds(500));
    server.exec(qmt::SEEDED_CATALOGUE_SQL);
    ASSERT_TRUE(support::block_on(server.runtime(), server.orchestrator().register_source("1", "/r")));
    server.search_provider().hang = true;
    ASSERT_TRUE(server.start());
    qmt::LoopbackClient client(server.endpoint().port);
    client.initialize(server.endpoint().token);
    client.send(R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"search",)"
                R"("arguments":{"mode":"content","query":"b","source_ids":[1]}}})"
                "\n"
                R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":5,"reason":"x"}})"
                "\n"
                R"({"jsonrpc":"2.0","id":6,"method":"ping"})"
                "\n");
    EXPECT_EQ(client.read_line(), R"({"jsonrpc":"2.0","id":6,"result":{}})");
    EXPECT_TRUE(server.search_provider().wait_released()) << "the call ran to its time limit";
    client.send(R"({"jsonrpc":"2.0","id":7,"method":"ping"})"
                "\n");
    std::vector<std::string> later;
    while (auto line = client.read_line(std::chrono::milliseconds(1'000))) later.push_back(*line);
    EXPECT_EQ(later, (std::vector<std::string>{R"({"jsonrpc":"2.0","id":7,"result":{}})"}));
}

// A line past the longest message is answered before the session ends.
TEST(SessionMessages, ALineTooLongIsAnsweredBeforeTheSessionEnds) {
    Initialized session;
    auto& client = *session.client;
    std::string huge = R"({"jsonrpc":"2.0","id":8,"method":"ping","params":{"pad":")";
    huge += std::string(mcp::server::MAX_MESSAGE_BYTES, 'x');
    huge += "\"}}\n";
    std::thread sender([&] { client.send(huge); });
    auto line = client.read_line();
    sender.join();
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: message )"
                     R"(longer than 16 MiB"}})");
    EXPECT_TRUE(client.closed_by_server());
}
