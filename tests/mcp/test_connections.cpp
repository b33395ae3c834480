// The server in process with loopback clients: its lifecycle, the token
// line, the initialization exchange and the end of connections.

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include <sys/stat.h>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "helpers/log_capture.hpp"
#include "mcp_harness.hpp"
#include "platform/sys_process.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
namespace fs = std::filesystem;
using Json = support::json::Json;
using std::chrono::milliseconds;

namespace {

// The log name handed to LogCapture. A capture has to exist before the connection whose log line
// the test waits for.
constexpr const char* SERVER_LOG = "quillmoor_lib::mcp::server";

// Whether a connection whose first bytes are `sent` is served: its
// "initialize" request is answered.
bool served_after(qmt::McpHarness& server, const std::string& sent) {
    // Each call opens a connection of its own, so it also needs a free place among those awaiting
    // their token.
    qmt::LoopbackClient client(server.endpoint().port);
    client.send(sent + R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})"
                       "\n");
    auto line = client.read_line();
    // A rejected connection gives no line and an error reply has no "result"; both count as not
    // served.
    return line && Json::parse(*line).contains("result");
}

} // namespace

TEST(McpServer, StartAnnouncesItselfAndAStartWhileRunningChangesNothing) {
    qmt::McpHarness server;
    ASSERT_TRUE(server.start());
    auto first = server.endpoint();
    EXPECT_EQ(first.pid, platform::sys::current_pid());
    EXPECT_EQ(first.version, "9.8.7");
    EXPECT_EQ(first.token.size(), 64u);
    ASSERT_TRUE(server.start());
    // endpoint() reads the file anew, so equality shows that the second start left port, token and
    // pid as they were.
    EXPECT_EQ(server.endpoint(), first);
    EXPECT_TRUE(support::block_on(server.runtime(), server.state().is_running()));
    EXPECT_TRUE(qmt::LoopbackClient(first.port).connected());
}

// The chmod after writing sets the wide mode exactly, whatever the umask of the test run, so that
// the start has something to narrow.
TEST(McpServer, StartNarrowsAnOlderWideEndpointFile) {
    qmt::McpHarness server;
    { std::ofstream(server.endpoint_file()) << "{}"; }
    ::chmod(server.endpoint_file().c_str(), 0644);
    ASSERT_TRUE(server.start());
    struct stat st {};
    ASSERT_EQ(::stat(server.endpoint_file().c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(McpServer, StopDeletesTheFileEndsConnectionsAndRefusesNewOnes) {
    qmt::McpHarness server;
    ASSERT_TRUE(server.start());
    auto info = server.endpoint();
    qmt::LoopbackClient client(info.port);
    // Completing the handshake first makes this a session in progress, not merely a connection
    // waiting for its token, when the server stops.
    ASSERT_FALSE(client.initialize(info.token).is_null());
    server.stop();
    EXPECT_FALSE(fs::exists(server.endpoint_file()));
    EXPECT_TRUE(client.closed_by_server());
    // Another test's server may take the freed port at once: what must hold is
    // that nothing there serves this server's token.
    qmt::LoopbackClient late(info.port);
    if (late.connected()) {
        late.send(std::string(info.token) + "\n");
        // Both possible owners of the port satisfy this: a closing server drops the connection,
        // and another server has a different token and rejects this one.
        EXPECT_TRUE(late.closed_by_server());
    }
    EXPECT_FALSE(support::block_on(server.runtime(), server.state().is_running()));
}

// The file's content is not even a valid endpoint description. A stop without a start must neither
// delete it nor log anything.
TEST(McpServer, StopWhenNotRunningLeavesAnEndpointFileAlone) {
    qmt::McpHarness server;
    { std::ofstream(server.endpoint_file()) << "left by another run"; }
    qmt::LogCapture log(SERVER_LOG);
    server.stop();
    EXPECT_TRUE(fs::exists(server.endpoint_file()));
    EXPECT_TRUE(log.messages().empty());
}

TEST(McpServer, AMissingDataFolderFailsTheStart) {
    qmt::McpHarness server;
    fs::remove_all(server.data_dir());
    auto started = server.start();
    ASSERT_FALSE(started);
    // The end of the message is the system's text for ENOENT, which the start passes on.
    EXPECT_EQ(started.error(), "Failed to create MCP endpoint file: No such file or directory");
    EXPECT_FALSE(support::block_on(server.runtime(), server.state().is_running()));
    fs::create_directories(server.data_dir()); // for the harness's own clean-up
}

// Each rejected case meets a server of its own: a server logs only the
// first rejection of each reason in a while.
TEST(TokenLine, OnlyTheExactTokenLineIsServed) {
    // The token exists only once the case's server has started, so each case holds a function that
    // builds its bytes from it.
    struct Case {
        const char* name;
        std::function<std::string(std::string)> sent; // from the token
        const char* logged;                           // empty: served
    };
    // One carriage return before the line feed is dropped; a second one stays part of the token
    // and spoils it. The length limit lies between the last two sizes: 256 bytes are still
    // compared and fail as a bad token, while 257 are refused for their length.
    const std::vector<Case> cases = {
        {"line feed", [](std::string t) { return t + "\n"; }, ""},
        {"carriage return and line feed", [](std::string t) { return t + "\r\n"; }, ""},
        {"two carriage returns", [](std::string t) { return t + "\r\r\n"; }, "MCP connection rejected: bad token"},
        {"a trailing space", [](std::string t) { return t + " \n"; }, "MCP connection rejected: bad token"},
        {"an empty line", [](std::string) { return std::string("\n"); }, "MCP connection rejected: bad token"},
        {"upper case",
         [](std::string t) {
             for (auto& c : t) c = static_cast<char>(std::toupper(c));
             return t + "\n";
         },
         "MCP connection rejected: bad token"},
        {"256 bytes", [](std::string) { return std::string(256, 'a') + "\n"; }, "MCP connection rejected: bad token"},
        {"257 bytes", [](std::string) { return std::string(257, 'a') + "\n"; },
         "MCP connection rejected: token line too long"},
        {"not UTF-8", [](std::string) { return std::string("\xff\xfe\n"); },
         "MCP connection rejected: token not valid UTF-8"},
    };
    for (const auto& c : cases) {
        qmt::McpHarness server;
        ASSERT_TRUE(server.start());
        auto sent = c.sent(server.endpoint().token);
        // Created after the start and before the client, so the capture holds what this one
        // connection causes.
        qmt::LogCapture log(SERVER_LOG);
        if (*c.logged == '\0') {
            EXPECT_TRUE(served_after(server, sent)) << c.name;
            continue;
        }
        qmt::LoopbackClient client(server.endpoint().port);
        client.send(sent);
        // A rejected client hears nothing, and the connection is closed.
        EXPECT_TRUE(client.closed_by_server()) << c.name;
        // closed_by_server keeps whatever it receives, so an empty buffer proves that the
        // rejection was silent.
        EXPECT_EQ(client.unread(), "") << c.name;
        EXPECT_TRUE(log.wait_for(c.logged, qmt::WAIT_LONG)) << c.name;
    }
}

// Connections that keep silent hold a place each only up to a limit; one
// beyond it is closed at once, and a place freed is taken again.
TEST(TokenLine, ConnectionsAwaitingTheirTokenAreCapped) {
    mcp::server::ConnectionLimits limits;
    // 40 s, longer than the waits below together (5 s for the refused client, 20 s for the log, 4
    // times 50 ms), so the silent clients cannot lose their places to the timeout during those
    // checks.
    limits.token_timeout = qmt::WAIT_LONG * 2;
    limits.most_awaiting_token = 4;
    qmt::McpHarness server(limits);
    ASSERT_TRUE(server.start());
    auto info = server.endpoint();
    qmt::LogCapture log(SERVER_LOG);
    std::vector<std::unique_ptr<qmt::LoopbackClient>> silent;
    for (int i = 0; i < 4; ++i) silent.push_back(std::make_unique<qmt::LoopbackClient>(info.port));
    // Connections are accepted in the order they were made: this one is the fifth.
    qmt::LoopbackClient refused(info.port);
    // A close within 5 s cannot come from the 40 s token timeout, so it must be the cap.
    EXPECT_TRUE(refused.closed_by_server(qmt::WAIT_LONG / 4)) << "held beyond the limit";
    EXPECT_TRUE(log.wait_for("MCP connection rejected: too many connections waiting for their token", qmt::WAIT_LONG));
    // Here running into the limit is the good result: no close within 50 ms means the place is
    // still held.
    for (auto& client : silent) EXPECT_FALSE(client->closed_by_server(std::chrono::milliseconds(50)));

    silent[0]->send(info.token + "\n");
    silent[0]->send(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                    "\n");
    // The ping is answered before "initialize", and its reply shows that the token has been taken.
    // Without this wait the next connection could arrive while all four places are still occupied.
    EXPECT_TRUE(silent[0]->read_line());
    EXPECT_TRUE(served_after(server, info.token + "\n")) << "a freed place is taken again";
}

// A flood of rejections leaves one line per reason and interval, and one
// line that counts the rest.
TEST(TokenLine, RepeatedRejectionsAreSummedUp) {
    mcp::server::ConnectionLimits limits;
    limits.rejection_summary_interval = std::chrono::milliseconds(500);
    qmt::McpHarness server(limits);
    ASSERT_TRUE(server.start());
    auto port = server.endpoint().port;
    qmt::LogCapture log(SERVER_LOG);
    // The long token goes out for i = 0, 4, 8, 12 and 16, so 5 times, and the wrong one 15 times.
    // The first of each reason gets its own line, which leaves 4 + 14 = 18 for the summary. All 20
    // have to fall within one 500 ms interval for these numbers to hold.
    for (int i = 0; i < 20; ++i) {
        qmt::LoopbackClient client(port);
        // The 300 bytes carry no line feed: the server has to refuse them once the limit is
        // passed, without waiting for the line to end.
        client.send(i % 4 == 0 ? std::string(300, 'a') : std::string("wrong\n"));
        EXPECT_TRUE(client.closed_by_server());
    }
    // The plural "connections" occurs only in the summary, so the wait is not satisfied by the
    // single rejection lines. The counts are taken after it, when the interval is over.
    ASSERT_TRUE(log.wait_for("MCP connections rejected: ", qmt::WAIT_LONG));
    EXPECT_EQ(log.count_containing("MCP connection rejected: bad token"), 1u);
    EXPECT_EQ(log.count_containing("MCP connection rejected: token line too long"), 1u);
    EXPECT_EQ(log.count_containing("MCP connections rejected: 18 more in the last 0.5 s (bad token 14, token line too "
                                   "long 4)"),
              1u)
        << fmt::format("{}", fmt::join(log.messages(), "\n"));
}

TEST(TokenLine, ClosingBeforeTheLineEndAndSilenceAreRejected) {
    // The short token timeout of 300 ms is what ends the silent client below.
    qmt::McpHarness server(milliseconds(300));
    ASSERT_TRUE(server.start());
    auto port = server.endpoint().port;
    qmt::LogCapture log(SERVER_LOG);
    {
        // The inner block closes this client at its end, before a line feed was sent and normally
        // well within the 300 ms.
        qmt::LoopbackClient early(port);
        early.send("abc");
    }
    EXPECT_TRUE(log.wait_for("MCP connection rejected: connection closed before token", qmt::WAIT_LONG));
    qmt::LoopbackClient silent(port);
    EXPECT_TRUE(silent.closed_by_server());
    EXPECT_TRUE(log.wait_for("MCP connection rejected: token timeout", qmt::WAIT_LONG));
}

TEST(TokenLine, TheTokenAndInitializeInOneWriteAreServed) {
    qmt::McpHarness server;
    ASSERT_TRUE(server.start());
    auto info = server.endpoint();
    qmt::LoopbackClient client(info.port);
    // The server must keep the bytes it reads beyond the token's line feed, as they already hold
    // the first request.
    auto result = client.initialize(info.token); // one send() holds both lines
    EXPECT_EQ(result["serverInfo"]["name"], "quillmoor");
    EXPECT_EQ(client.request("ping", Json::object())["result"], Json::object());
}

// Before "initialize" a ping is answered, a dual-era client's probe and any
// other request hear an error, and the session stays open for "initialize";
// once that is answered, requests are served before the "initialized" notice.
TEST(Handshake, RequestsBeforeInitializeAreAnsweredAndTheSessionGoesOn) {
    qmt::McpHarness server;
    ASSERT_TRUE(server.start());
    auto info = server.endpoint();
    qmt::LogCapture log(SERVER_LOG);
    qmt::LoopbackClient client(info.port);
    client.send(info.token + "\n");
    struct Case {
        std::string method;
        Json expected; // the reply's "result", or its "error"
    };
    const std::vector<Case> before = {
        {"ping", {{"result", Json::object()}}},
        {"server/discover", {{"error", {{"code", -32601}, {"message", "Method not found"}}}}},
        {"tools/list", {{"error", {{"code", -32600}, {"message", "session not initialized"}}}}},
        {"tools/call", {{"error", {{"code", -32600}, {"message", "session not initialized"}}}}},
        {"resources/list", {{"error", {{"code", -32600}, {"message", "session not initialized"}}}}},
    };
    // request() has already matched the id, so it is removed together with "jsonrpc"; what remains
    // is exactly a "result" or an "error" to compare. All cases share one connection, which shows
    // that no error ends the session.
    for (const auto& c : before) {
        auto reply = client.request(c.method, Json::object());
        reply.erase("jsonrpc");
        reply.erase("id");
        EXPECT_EQ(reply, c.expected) << c.method;
    }
    // "initialize", then a ping and the tool list ahead of the notice, in one write.
    client.send(R"({"jsonrpc":"2.0","id":"i","method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
                "\n"
                R"({"jsonrpc":"2.0","id":"p","method":"ping"})"
                "\n"
                R"({"jsonrpc":"2.0","id":"t","method":"tools/list"})"
                "\n");
    // Replies are collected by id because the test does not demand an order among them. The string
    // ids also keep them apart from the numbers request() hands out.
    std::map<std::string, Json> replies;
    for (int i = 0; i < 3; ++i) {
        auto line = client.read_line();
        ASSERT_TRUE(line) << "reply " << i;
        auto reply = Json::parse(*line);
        replies[reply["id"].get<std::string>()] = reply;
    }
    // The server takes up the older protocol version the client asked for.
    EXPECT_EQ(replies["i"]["result"]["protocolVersion"], "2025-06-18");
    EXPECT_EQ(replies["p"]["result"], Json::object());
    EXPECT_EQ(replies["t"]["result"]["tools"].size(), 6u);
    client.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                "\n");
    EXPECT_EQ(client.request("tools/list", Json::object())["result"]["tools"].size(), 6u);
    // A second "initialize" gets an error reply, as request() returning shows, and does not
    // restart the exchange.
    EXPECT_EQ(client.request("initialize", Json::object())["error"]["message"], "the session is already initialized");
    // The requests refused early must not be logged as a failed handshake, since the session went
    // on to succeed.
    EXPECT_EQ(log.count_containing("MCP handshake failed"), 0u);
}

TEST(Handshake, ClosingBeforeInitializeIsLogged) {
    qmt::McpHarness server;
    ASSERT_TRUE(server.start());
    auto info = server.endpoint();
    qmt::LogCapture log(SERVER_LOG);
    {
        qmt::LoopbackClient client(info.port);
        client.send(info.token + "\n" + R"({"jsonrpc":"2.0","id":1,"method":"ping"})" + "\n");
        // Reading the ping's reply before closing makes sure that the server is past the token
        // line; otherwise the close could be reported as a rejection of the token stage.
        EXPECT_TRUE(client.read_line());
    }
    EXPECT_TRUE(
        log.wait_for("MCP handshake failed: connection closed before initialize: connection closed", qmt::WAIT_LONG));
}

// Ids come back byte for byte as sent, however large; ids that are neither
// a string nor a whole number are refused with -32600 and a null id.
TEST(Session, EchoesIdsExactlyAndRefusesOthers) {
    qmt::McpHarness server;
    ASSERT_TRUE(server.start());
    auto info = server.endpoint();
    qmt::LoopbackClient client(info.port);
    client.initialize(info.token);
    // The first three integers do not fit in 64 bits. The last four are written with a fraction or
    // an exponent but are whole by value: 2.50e1 is 25 and 1000e-3 is 1.
    const std::vector<std::string> echoed = {
        "18446744073709551616",
        "-92233720368547758080",
        "123456789012345678901234567890",
        "7",
        "-3",
        "0",
        R"("abc")",
        R"("")",
        R"("\u00e9 \"q\"")",
        "1.0",
        "1e3",
        "2.50e1",
        "1000e-3",
    };
    for (const auto& id : echoed) {
        client.send(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})" + "\n");
        auto line = client.read_line();
        ASSERT_TRUE(line) << id;
        // A string comes back as the same string, written the library's way.
        auto expected_id = id.find('\\') != std::string::npos ? Json::parse(id).dump() : id;
        // The raw line is compared because parsing it could turn a large id into a rounded
        // floating-point number and hide lost digits. This also fixes the order of the keys and
        // the absence of spaces.
        EXPECT_EQ(*line, R"({"jsonrpc":"2.0","id":)" + expected_id + R"(,"result":{}})") << id;
    }
    // An explicit null id is refused with an answer, unlike a message without an id, which is a
    // notice. 1e-1 is 0.1 and so not whole, though it looks much like the accepted 1e3.
    const std::vector<std::string> refused = {"null", "true", "{}", "[1]", "1.5", "1e-1", "-0.25"};
    for (const auto& id : refused) {
        client.send(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"tools/list"})" + "\n");
        auto line = client.read_line();
        ASSERT_TRUE(line) << id;
        EXPECT_EQ(*line, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: id must be )"
                         R"(a string or an integer"}})")
            << id;
    }
    // Seven refusals in a row must leave the connection usable.
    EXPECT_EQ(client.request("ping", Json::object())["result"], Json::object()) << "the session goes on";
}

TEST(Handshake, RepliesOwedWhenTheClientEndsItsInputAreStillSent) {
    qmt::McpHarness server;
    ASSERT_TRUE(server.start());
    auto info = server.endpoint();
    qmt::LoopbackClient client(info.port);
    client.initialize(info.token);
    client.send(R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"list_facets"}})"
                "\n"
                R"({"jsonrpc":"2.0","id":8,"method":"tools/list"})"
                "\n");
    // Only the sending half is closed. The server sees the end of input while both replies may
    // still be in the making, and the client can go on reading.
    client.shutdown_sending();
    std::set<int> answered;
    while (auto line = client.read_line()) answered.insert(Json::parse(*line)["id"].get<int>());
    // A set, since the tool call and the list may be answered in either order.
    EXPECT_EQ(answered, (std::set<int>{7, 8}));
    // read_line also gives nothing when its time runs out, so the close is checked separately.
    EXPECT_TRUE(client.closed_by_server());
}

TEST(McpServer, ManyClientsAtOnceAreAllServed) {
    qmt::McpHarness server;
    ASSERT_TRUE(server.start());
    auto info = server.endpoint();
    std::vector<std::unique_ptr<qmt::LoopbackClient>> clients;
    // All 24 connect before the first token is sent, so the default limit on connections awaiting
    // their token must be at least 24 for this test to pass.
    for (int i = 0; i < 24; ++i) clients.push_back(std::make_unique<qmt::LoopbackClient>(info.port));
    // The sessions stay open side by side, because the clients are destroyed only at the end of
    // the test, before the harness stops its server.
    for (auto& c : clients) EXPECT_EQ(c->initialize(info.token)["serverInfo"]["version"], "9.8.7");
}
