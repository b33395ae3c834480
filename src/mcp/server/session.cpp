#include "mcp/server/session.hpp"

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/bind_executor.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/read_until.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include "mcp/server/batch_answer.hpp"
#include "mcp/server/jsonrpc.hpp"
#include "mcp/server/log.hpp"
#include "platform/memory.hpp"

namespace quillmoor::mcp::server {

namespace json = support::json;
using asio::ip::tcp;
using namespace std::chrono_literals;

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

// After the answer to a line that is too long, what the client still sends
// is read and dropped for this long before the connection closes: closing
// on unread input resets the connection, which can lose that answer.
constexpr auto LINGER_LIMIT = 2s;

// The one revision whose receivers must take batches.
constexpr std::string_view BATCH_REVISION = "2025-03-26";

// Why reading stopped: the client's end of input, a line too long, or a failure.
struct ReadEnd {
    bool end_of_input = false;
    bool too_long = false;
    std::string message;
};

// A request being answered; a cancellation notice marks it so that its
// answer is never sent.
struct CallInFlight {
    bool cancelled = false;
};

// One connection's reader, request tasks and ordered writer. Everything
// runs on the socket's strand, so no member needs a lock.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, tools::QuillmoorMcp handler)
        : m_socket(std::move(socket)), m_handler(std::move(handler)), m_idle(m_socket.get_executor()) {}

    asio::awaitable<void> run(CancelToken cancel);

private:
    // Where one message's answer goes: out on a line of its own, or into its batch's.
    struct Reply {
        std::shared_ptr<BatchAnswer> batch;
    };

    asio::awaitable<std::expected<std::string, ReadEnd>> read_line();
    asio::awaitable<void> dispatch_line(std::string line);
    asio::awaitable<void> feed_batch(json::Json members, bool large);
    void handle_message(json::Json body, const std::optional<std::string>& id_literal, std::optional<std::string> flaw,
                        Reply reply, bool large);
    std::string answer_before_initialize(const jsonrpc::RequestId& id, const std::string& method,
                                         const json::Json& body);
    void cancel_call(const json::Json& body);
    asio::awaitable<void> answer(jsonrpc::RequestId id, std::string method, json::Json params,
                                 std::optional<std::string> flaw, bool large, Reply reply,
                                 std::shared_ptr<CallInFlight> call);
    asio::awaitable<std::string> respond(const jsonrpc::RequestId& id, const std::string& method, json::Json params,
                                         const std::optional<std::string>& flaw);
    asio::awaitable<std::string> call(const jsonrpc::RequestId& id, json::Json params,
                                      const std::optional<std::string>& flaw);
    void deliver(const Reply& reply, std::optional<std::string> line);
    void send_line(std::string line);
    void pump();
    asio::awaitable<void> wait_until(std::function<bool()> done);
    asio::awaitable<void> wait_for_room();
    asio::awaitable<void> drain();
    asio::awaitable<void> linger();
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
    std::string m_protocol;     // the revision "initialize" agreed on
    std::size_t m_in_flight = 0;
    std::multimap<std::string, std::shared_ptr<CallInFlight>> m_calls; // by the id's wire text
};

asio::awaitable<std::expected<std::string, ReadEnd>> Session::read_line() {
    auto read =
        asio::async_read_until(m_socket, asio::dynamic_buffer(m_input, MAX_MESSAGE_BYTES), '\n', AWAIT_AS_TUPLE);
    auto [ec, length] = co_await std::move(read);
    if (ec) {
        if (ec == asio::error::eof) co_return std::unexpected(ReadEnd{true, false, "connection closed"});
        if (ec == asio::error::not_found) co_return std::unexpected(ReadEnd{false, true, "message too long"});
        co_return std::unexpected(ReadEnd{false, false, ec.message()});
    }
    // The line leaves with the buffer that holds it, rather than being copied
    // out of a buffer that would then stay at a large line's size.
    std::string rest = m_input.substr(length);
    m_input.resize(length - 1);
    std::string line = std::exchange(m_input, std::move(rest));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    co_return line;
}

// A batch is read as a batch only on a session of the revision that asks
// receivers to take them; elsewhere it is one invalid request.
asio::awaitable<void> Session::dispatch_line(std::string line) {
    if (line.empty()) co_return;
    const bool large = line.size() >= LARGE_MESSAGE_BYTES;
    auto message = jsonrpc::parse_message(line);
    std::string().swap(line);
    if (!message) {
        send_line(jsonrpc::failure_line(jsonrpc::RequestId::none(), jsonrpc::PARSE_ERROR, message.error()));
        co_return;
    }
    auto& body = message->body;
    // A body that nests too deep lacks what lay too deep: a tool call is
    // answered as its arguments' decoder would, anything else as unreadable.
    if (message->too_deep && !jsonrpc::is_request(body, "tools/call")) {
        send_line(jsonrpc::failure_line(jsonrpc::RequestId::none(), jsonrpc::PARSE_ERROR,
                                        "Parse error: " + *message->too_deep));
        co_return;
    }
    if (body.is_array() && m_initialized && m_protocol == BATCH_REVISION) {
        auto fed = feed_batch(std::move(body), large);
        co_await std::move(fed);
        co_return;
    }
    auto flaw = message->too_deep ? std::move(message->too_deep) : std::move(message->duplicate);
    handle_message(std::move(body), message->id_literal, std::move(flaw), Reply{}, large);
}

// Members are taken one by one under the same bounds as lines, so a batch
// cannot start more work at once than a client sending lines could.
asio::awaitable<void> Session::feed_batch(json::Json members, bool large) {
    if (members.empty() || members.size() > MOST_BATCH_MEMBERS) {
        send_line(jsonrpc::failure_line(jsonrpc::RequestId::none(), jsonrpc::INVALID_REQUEST,
                                        members.empty() ? "Invalid Request: empty batch"
                                                        : "Invalid Request: too many messages in one batch"));
        co_return;
    }
    auto batch = std::make_shared<BatchAnswer>(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        auto room = wait_for_room();
        co_await std::move(room);
        if (m_cancelled) co_return;
        bool last = i + 1 == members.size();
        handle_message(std::move(members[i]), std::nullopt, std::nullopt, Reply{batch}, large && last);
    }
}

void Session::handle_message(json::Json body, const std::optional<std::string>& id_literal,
                             std::optional<std::string> flaw, Reply reply, bool large) {
    auto incoming = jsonrpc::classify_message(body, id_literal);
    switch (incoming.kind) {
    case jsonrpc::Incoming::Kind::Response: return deliver(reply, std::nullopt);
    case jsonrpc::Incoming::Kind::Invalid:
        return deliver(reply, jsonrpc::failure_line(incoming.id, jsonrpc::INVALID_REQUEST, incoming.text));
    case jsonrpc::Incoming::Kind::Notification:
        if (incoming.method == "notifications/cancelled") cancel_call(body);
        return deliver(reply, std::nullopt);
    case jsonrpc::Incoming::Kind::Request: break;
    }
    if (!m_initialized) return deliver(reply, answer_before_initialize(incoming.id, incoming.method, body));
    // Moved, never copied: a message's parameters may run to megabytes.
    auto params = json::Json::object();
    if (auto it = body.find("params"); it != body.end()) params = std::move(*it);
    auto call = std::make_shared<CallInFlight>();
    m_calls.emplace(incoming.id.wire, call);
    ++m_in_flight;
    auto task = answer(std::move(incoming.id), std::move(incoming.method), std::move(params), std::move(flaw), large,
                       std::move(reply), std::move(call));
    asio::co_spawn(m_socket.get_executor(), std::move(task), asio::detached);
}

// Before "initialize" a client may ping, and a client that speaks several
// protocol generations may probe first; both hear an answer and may go on
// with "initialize". Its answer is sent before anything asked after it.
std::string Session::answer_before_initialize(const jsonrpc::RequestId& id, const std::string& method,
                                              const json::Json& body) {
    if (method == "initialize") {
        auto params = body.value("params", json::Json::object());
        auto version = params.is_object() ? params.find("protocolVersion") : params.end();
        auto requested = params.is_object() && version != params.end() && version->is_string()
                             ? version->get<std::string>()
                             : std::string();
        auto info = m_handler.get_info(requested);
        m_protocol = info["protocolVersion"].get<std::string>();
        m_initialized = true;
        return jsonrpc::success_line(id, info);
    }
    if (method == "ping") return jsonrpc::success_line(id, json::OrderedJson::object());
    if (method == "server/discover") return jsonrpc::failure_line(id, jsonrpc::METHOD_NOT_FOUND, "Method not found");
    return jsonrpc::failure_line(id, jsonrpc::INVALID_REQUEST, "session not initialized");
}

// No tool stops part-way, so a cancelled call runs to its end; what the
// notice changes is that its answer is never sent.
void Session::cancel_call(const json::Json& body) {
    auto params = body.find("params");
    if (params == body.end() || !params->is_object()) return;
    auto id = params->find("requestId");
    if (id == params->end() || !(id->is_string() || id->is_number())) return;
    auto [first, last] = m_calls.equal_range(id->dump(-1, ' ', false, json::Json::error_handler_t::replace));
    for (auto it = first; it != last; ++it) it->second->cancelled = true;
}

asio::awaitable<void> Session::answer(jsonrpc::RequestId id, std::string method, json::Json params,
                                      std::optional<std::string> flaw, bool large, Reply reply,
                                      std::shared_ptr<CallInFlight> call) {
    auto self = shared_from_this();
    auto responded = respond(id, method, std::move(params), flaw);
    std::string line = co_await std::move(responded);
    for (auto [it, last] = m_calls.equal_range(id.wire); it != last; ++it)
        if (it->second == call) {
            m_calls.erase(it);
            break;
        }
    if (call->cancelled)
        deliver(reply, std::nullopt);
    else
        deliver(reply, std::move(line));
    if (large) platform::release_free_memory();
    --m_in_flight;
    m_idle.cancel();
}

asio::awaitable<std::string> Session::respond(const jsonrpc::RequestId& id, const std::string& method,
                                              json::Json params, const std::optional<std::string>& flaw) {
    if (method == "tools/call") {
        auto called = call(id, std::move(params), flaw);
        co_return co_await std::move(called);
    }
    if (method == "tools/list") {
        auto tools = json::OrderedJson::array();
        for (const auto& tool : m_handler.list_tools())
            tools.push_back(json::OrderedJson{
                {"name", tool.name}, {"description", tool.description}, {"inputSchema", tool.input_schema}});
        co_return jsonrpc::success_line(id, json::OrderedJson{{"tools", std::move(tools)}});
    }
    if (method == "ping") co_return jsonrpc::success_line(id, json::OrderedJson::object());
    if (method == "initialize")
        co_return jsonrpc::failure_line(id, jsonrpc::INVALID_REQUEST, "the session is already initialized");
    co_return jsonrpc::failure_line(id, jsonrpc::METHOD_NOT_FOUND, "Method not found");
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

void Session::deliver(const Reply& reply, std::optional<std::string> line) {
    if (!reply.batch) {
        if (line) send_line(std::move(*line));
        return;
    }
    if (auto whole = reply.batch->file(std::move(line))) send_line(std::move(*whole));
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
    // The line being written is owned by the write itself: a session that
    // ends meanwhile lets go of what waits, never of the bytes in flight.
    auto line = std::make_shared<std::string>(std::move(m_output.front()));
    m_output.pop_front();
    auto self = shared_from_this();
    asio::async_write(m_socket, asio::buffer(*line),
                      asio::bind_executor(m_socket.get_executor(), [self, line](asio::error_code ec, std::size_t) {
                          self->m_unsent_bytes -= std::min(self->m_unsent_bytes, line->size());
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

asio::awaitable<void> Session::linger() {
    asio::error_code ignored;
    m_socket.shutdown(tcp::socket::shutdown_send, ignored);
    std::string().swap(m_input);
    asio::steady_timer limit(m_socket.get_executor(), LINGER_LIMIT);
    limit.async_wait([self = shared_from_this()](asio::error_code ec) {
        asio::error_code ignored_cancel;
        if (!ec) self->m_socket.cancel(ignored_cancel);
    });
    std::vector<char> dropped(64 * 1024);
    for (;;) {
        auto read = m_socket.async_read_some(asio::buffer(dropped), AWAIT_AS_TUPLE);
        auto [ec, n] = co_await std::move(read);
        if (ec) break;
    }
    limit.cancel();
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
                // Answers still queued in the kernel would hold the end of
                // stream behind them for a client that reads nothing: the
                // server is going, so the connection is reset, not drained.
                asio::error_code ignored;
                s->m_socket.set_option(asio::socket_base::linger(true, 0), ignored);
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
        auto dispatched = dispatch_line(std::exchange(*line, std::string()));
        co_await std::move(dispatched);
        if (large) platform::release_free_memory();
    }
    if (m_cancelled) {
        release_memory();
        co_return;
    }
    if (end->too_long) {
        logger()->warn("MCP message longer than {} bytes; ending the connection", MAX_MESSAGE_BYTES);
        send_line(jsonrpc::failure_line(jsonrpc::RequestId::none(), jsonrpc::INVALID_REQUEST,
                                        "Invalid Request: message longer than 16 MiB"));
    } else if (!m_initialized) {
        logger()->warn("MCP handshake failed: connection closed before initialize: {}", end->message);
    } else if (!end->end_of_input) {
        logger()->debug("MCP connection ended: {}", end->message);
    }
    auto flushed = drain();
    co_await std::move(flushed);
    if (end->too_long && !m_cancelled) {
        auto lingered = linger();
        co_await std::move(lingered);
    }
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
