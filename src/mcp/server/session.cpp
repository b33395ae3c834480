#include "mcp/server/session.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <asio/bind_executor.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/read_until.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include "mcp/server/jsonrpc.hpp"
#include "mcp/server/log.hpp"
#include "platform/memory.hpp"

namespace quillmoor::mcp::server {

namespace json = support::json;
using asio::ip::tcp;

namespace {

constexpr auto AWAIT_AS_TUPLE = asio::experimental::as_tuple(asio::use_awaitable);

// A message this long leaves free memory behind in the allocator of the
// threads that read and answered it, which is handed back once it is answered.
constexpr std::size_t LARGE_MESSAGE_BYTES = 1024 * 1024;

// Reading pauses while this much output waits unsent, or while this many
// requests are being answered: a client that never reads its answers can
// make the session hold no more than that.
constexpr std::size_t MOST_UNSENT_BYTES = 4 * 1024 * 1024;
constexpr std::size_t MOST_REQUESTS_IN_FLIGHT = 64;

// Why reading stopped: the client's end of input, or a failure.
struct ReadEnd {
    bool end_of_input = false;
    std::string message;
};

// One connection's reader, request tasks and ordered writer. Everything
// runs on the socket's strand, so no member needs a lock.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, tools::QuillmoorMcp handler)
        : m_socket(std::move(socket)), m_handler(std::move(handler)), m_idle(m_socket.get_executor()) {}

    asio::awaitable<void> run(CancelToken cancel);

private:
    asio::awaitable<std::expected<std::string, ReadEnd>> read_line();
    void handle_line(std::string line);
    void answer_before_initialize(const jsonrpc::RequestId& id, const std::string& method,
                                  const support::json::Json& body);
    asio::awaitable<void> answer(jsonrpc::RequestId id, std::string method, json::Json params,
                                 std::optional<std::string> flaw, bool large);
    asio::awaitable<std::string> call(const jsonrpc::RequestId& id, json::Json params,
                                      const std::optional<std::string>& flaw);
    void send_line(std::string line);
    void pump();
    asio::awaitable<void> wait_until(std::function<bool()> done);
    asio::awaitable<void> wait_for_room();
    asio::awaitable<void> drain();
    void close();
    void release_memory();

    tcp::socket m_socket;
    tools::QuillmoorMcp m_handler;
    asio::steady_timer m_idle; // woken whenever a request or a write finishes
    std::string m_input;
    std::deque<std::string> m_output;
    std::size_t m_unsent_bytes = 0;
    std::size_t m_most_unsent_bytes = 0; // the most that waited at once, to judge whether to hand memory back
    bool m_writing = false;
    bool m_write_failed = false;
    bool m_cancelled = false;
    bool m_initialized = false; // the "initialize" request has been answered
    std::size_t m_in_flight = 0;
};

asio::awaitable<std::expected<std::string, ReadEnd>> Session::read_line() {
    auto read =
        asio::async_read_until(m_socket, asio::dynamic_buffer(m_input, MAX_MESSAGE_BYTES), '\n', AWAIT_AS_TUPLE);
    auto [ec, length] = co_await std::move(read);
    if (ec) {
        if (ec == asio::error::eof) co_return std::unexpected(ReadEnd{true, "connection closed"});
        if (ec == asio::error::not_found) co_return std::unexpected(ReadEnd{false, "message too long"});
        co_return std::unexpected(ReadEnd{false, ec.message()});
    }
    // The line leaves with the buffer that holds it, rather than being copied
    // out of a buffer that would then stay at a large line's size.
    std::string rest = m_input.substr(length);
    m_input.resize(length - 1);
    std::string line = std::exchange(m_input, std::move(rest));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    co_return line;
}

void Session::handle_line(std::string line) {
    if (line.empty()) return;
    auto message = jsonrpc::parse_message(line);
    if (!message) {
        send_line(jsonrpc::failure_line(jsonrpc::RequestId::none(), jsonrpc::PARSE_ERROR, message.error()));
        return;
    }
    auto& body = message->body;
    // A body that nests too deep lacks what lay too deep: a tool call is
    // answered as its arguments' decoder would, anything else as unreadable.
    if (message->too_deep && !jsonrpc::is_request(body, "tools/call")) {
        send_line(jsonrpc::failure_line(jsonrpc::RequestId::none(), jsonrpc::PARSE_ERROR,
                                        "Parse error: " + *message->too_deep));
        return;
    }
    if (!body.is_object() || !body.contains("method")) {
        // Answers to requests we never send, or shapes that are no message.
        if (!body.is_object())
            send_line(jsonrpc::failure_line(jsonrpc::RequestId::none(), jsonrpc::INVALID_REQUEST, "Invalid Request"));
        return;
    }
    if (!body.contains("id")) return; // notifications need no answer
    auto id = jsonrpc::request_id(*message);
    if (!id) {
        send_line(jsonrpc::failure_line(jsonrpc::RequestId::none(), jsonrpc::INVALID_REQUEST,
                                        "Invalid Request: id must be a string or an integer"));
        return;
    }
    auto method = body["method"].is_string() ? body["method"].get<std::string>() : std::string();
    if (!m_initialized) {
        answer_before_initialize(*id, method, body);
        return;
    }
    // Moved, never copied: a message's parameters may run to megabytes.
    auto params = json::Json::object();
    if (auto it = body.find("params"); it != body.end()) params = std::move(*it);
    auto flaw = message->too_deep ? std::move(message->too_deep) : std::move(message->duplicate);
    ++m_in_flight;
    auto task = answer(std::move(*id), std::move(method), std::move(params), std::move(flaw),
                       line.size() >= LARGE_MESSAGE_BYTES);
    asio::co_spawn(m_socket.get_executor(), std::move(task), asio::detached);
}

// Before "initialize" a client may ping, and a client that speaks several
// protocol generations may probe first; both hear an answer and may go on
// with "initialize". Its answer is sent before anything asked after it.
void Session::answer_before_initialize(const jsonrpc::RequestId& id, const std::string& method,
                                       const json::Json& body) {
    if (method == "initialize") {
        auto params = body.value("params", json::Json::object());
        auto version = params.is_object() ? params.find("protocolVersion") : params.end();
        auto requested = params.is_object() && version != params.end() && version->is_string()
                             ? version->get<std::string>()
                             : std::string();
        send_line(jsonrpc::success_line(id, m_handler.get_info(requested)));
        m_initialized = true;
    } else if (method == "ping") {
        send_line(jsonrpc::success_line(id, json::OrderedJson::object()));
    } else if (method == "server/discover") {
        send_line(jsonrpc::failure_line(id, jsonrpc::METHOD_NOT_FOUND, "Method not found"));
    } else {
        send_line(jsonrpc::failure_line(id, jsonrpc::INVALID_REQUEST, "session not initialized"));
    }
}

asio::awaitable<void> Session::answer(jsonrpc::RequestId id, std::string method, json::Json params,
                                      std::optional<std::string> flaw, bool large) {
    auto self = shared_from_this();
    if (method == "tools/call") {
        auto called = call(id, std::move(params), flaw);
        send_line(co_await std::move(called));
    } else if (method == "tools/list") {
        auto tools = json::OrderedJson::array();
        for (const auto& tool : m_handler.list_tools())
            tools.push_back(json::OrderedJson{
                {"name", tool.name}, {"description", tool.description}, {"inputSchema", tool.input_schema}});
        send_line(jsonrpc::success_line(id, json::OrderedJson{{"tools", std::move(tools)}}));
    } else if (method == "ping") {
        send_line(jsonrpc::success_line(id, json::OrderedJson::object()));
    } else if (method == "initialize") {
        send_line(jsonrpc::failure_line(id, jsonrpc::INVALID_REQUEST, "the session is already initialized"));
    } else {
        send_line(jsonrpc::failure_line(id, jsonrpc::METHOD_NOT_FOUND, "Method not found"));
    }
    params = nullptr;
    if (large) platform::release_free_memory();
    --m_in_flight;
    m_idle.cancel();
}

asio::awaitable<std::string> Session::call(const jsonrpc::RequestId& id, json::Json params,
                                           const std::optional<std::string>& flaw) {
    if (!params.is_object() || !params.contains("name") || !params["name"].is_string())
        co_return jsonrpc::failure_line(id, tools::INVALID_PARAMS, "Invalid params: missing tool name");
    json::Json arguments;
    if (auto it = params.find("arguments"); it != params.end()) arguments = std::move(*it);
    if (!arguments.is_null() && !arguments.is_object())
        co_return jsonrpc::failure_line(id, tools::INVALID_PARAMS, "Invalid params: arguments must be an object");
    // A member given twice in the message, or nesting too deep, fails
    // decoding, as the reader would.
    if (flaw && m_handler.get_tool(params["name"].get<std::string>()))
        co_return jsonrpc::result_line(id, tools::tool_error("failed to deserialize parameters: " + *flaw));
    auto run = m_handler.call_tool(params["name"].get<std::string>(), std::move(arguments), params.contains("task"));
    auto outcome = co_await std::move(run);
    if (outcome.kind == tools::ToolOutcome::Kind::ProtocolError)
        co_return jsonrpc::failure_line(id, outcome.code, outcome.text);
    co_return jsonrpc::result_line(id, outcome);
}

void Session::send_line(std::string line) {
    if (m_cancelled || m_write_failed) return;
    m_unsent_bytes += line.size();
    m_most_unsent_bytes = std::max(m_most_unsent_bytes, m_unsent_bytes);
    m_output.push_back(std::move(line));
    pump();
}

// One write at a time, in the order the answers were made. After a failed
// write nothing more can reach the client, and what waits is let go.
void Session::pump() {
    if (m_writing || m_output.empty()) return;
    m_writing = true;
    auto self = shared_from_this();
    asio::async_write(m_socket, asio::buffer(m_output.front()),
                      asio::bind_executor(m_socket.get_executor(), [self](asio::error_code ec, std::size_t) {
                          self->m_unsent_bytes -= self->m_output.front().size();
                          self->m_output.pop_front();
                          self->m_writing = false;
                          if (ec) {
                              self->m_write_failed = true;
                              std::deque<std::string>().swap(self->m_output);
                              self->m_unsent_bytes = 0;
                          }
                          self->m_idle.cancel();
                          self->pump();
                      }));
}

// Waits, woken by each finished request or write, until `done` holds or the
// session is stopped.
asio::awaitable<void> Session::wait_until(std::function<bool()> done) {
    while (!done() && !m_cancelled) {
        m_idle.expires_at(asio::steady_timer::time_point::max());
        auto wait = m_idle.async_wait(AWAIT_AS_TUPLE);
        co_await std::move(wait);
    }
}

asio::awaitable<void> Session::wait_for_room() {
    auto waited = wait_until([this] {
        return m_write_failed || (m_unsent_bytes < MOST_UNSENT_BYTES && m_in_flight < MOST_REQUESTS_IN_FLIGHT);
    });
    co_await std::move(waited);
}

// Waits until every request has answered and every answer is written.
asio::awaitable<void> Session::drain() {
    auto waited = wait_until([this] { return m_in_flight == 0 && !m_writing && m_output.empty(); });
    co_await std::move(waited);
}

void Session::close() {
    asio::error_code ignored;
    m_socket.shutdown(tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
}

// What a client left unread goes with the session, and a session that held
// much hands the allocator's free memory back to the system.
void Session::release_memory() {
    std::deque<std::string>().swap(m_output);
    std::string().swap(m_input);
    m_unsent_bytes = 0;
    if (m_most_unsent_bytes >= LARGE_MESSAGE_BYTES) platform::release_free_memory();
}

// Stopping the server ends the session in any phase: a client may now stay
// before "initialize" for as long as it likes.
asio::awaitable<void> Session::run(CancelToken cancel) {
    auto self = shared_from_this();
    std::weak_ptr<Session> weak = self;
    auto executor = m_socket.get_executor();
    CancelRegistration stop(cancel, [weak, executor] {
        asio::post(executor, [weak] {
            if (auto s = weak.lock()) {
                s->m_cancelled = true;
                s->close();
                s->m_idle.cancel();
            }
        });
    });
    std::optional<ReadEnd> end;
    while (!end && !m_cancelled) {
        auto room = wait_for_room();
        co_await std::move(room);
        if (m_cancelled) break;
        auto next = read_line();
        auto line = co_await std::move(next);
        if (!line) {
            end = line.error();
            continue;
        }
        const bool large = line->size() >= LARGE_MESSAGE_BYTES;
        handle_line(std::exchange(*line, std::string()));
        if (large) platform::release_free_memory();
    }
    if (m_cancelled) {
        release_memory();
        co_return;
    }
    if (!m_initialized)
        logger()->warn("MCP handshake failed: connection closed before initialize: {}", end->message);
    else if (!end->end_of_input)
        logger()->debug("MCP connection ended: {}", end->message);
    auto flushed = drain();
    co_await std::move(flushed);
    close();
    release_memory();
}

} // namespace

asio::awaitable<void> serve_session(tcp::socket socket, tools::QuillmoorMcp handler, CancelToken cancel) {
    auto session = std::make_shared<Session>(std::move(socket), std::move(handler));
    auto served = session->run(std::move(cancel));
    co_await std::move(served);
}

} // namespace quillmoor::mcp::server
