#include "cloud/oauth/callback_listener.hpp"

#include <algorithm>
#include <array>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>

#include "cloud/oauth/pkce.hpp"
#include "support/utf8.hpp"

namespace quillmoor::cloud::oauth {

using types::CloudError;
using types::CloudErrorKind;
using namespace std::chrono_literals;

struct CallbackListener::State {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor{io};
};

CallbackListener::CallbackListener(std::unique_ptr<State> state) : m_state(std::move(state)) {}
CallbackListener::CallbackListener() = default;
CallbackListener::~CallbackListener() = default;
CallbackListener::CallbackListener(CallbackListener&&) noexcept = default;
CallbackListener& CallbackListener::operator=(CallbackListener&&) noexcept = default;

namespace {

constexpr auto BIND_PAUSE = 100ms;
constexpr auto ACCEPT_RETRY_PAUSE = 100ms;
// An answer is a few kilobytes; a peer that does not take it in this time is dropped.
constexpr auto ANSWER_LIMIT = 5s;
constexpr std::size_t HEAD_READ_BUFFER = 8 * 1024;
// A head longer than this is no callback; the connection is dropped.
constexpr std::size_t LONGEST_HEAD = 1024 * 1024;
// Connections served at once; the oldest gives way to a new one beyond it,
// so a few that never finish cannot keep the browser's callback out.
constexpr std::size_t MOST_OPEN_REQUESTS = 8;
constexpr std::string_view INVALID_CALLBACK = "Invalid callback request";

types::Result<std::unique_ptr<CallbackListener::State>> bind_once(unsigned short port) {
    auto state = std::make_unique<CallbackListener::State>();
    auto& acceptor = state->acceptor;
    std::error_code ec;
    auto fail = [&](std::string_view what) {
        std::error_code ignored;
        acceptor.close(ignored);
        return std::unexpected(CloudError::token_exchange_failed(fmt::format("{}: {}", what, ec.message())));
    };
    acceptor.open(asio::ip::tcp::v4(), ec);
    if (ec) return fail("Failed to create socket");
    acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (ec) return fail("Failed to set SO_REUSEADDR");
    acceptor.bind({asio::ip::make_address_v4("127.0.0.1"), port}, ec);
    if (ec) return fail("Failed to bind callback server");
    acceptor.listen(1, ec);
    if (ec) return fail("Failed to listen");
    return state;
}

std::optional<CloudError> cancellation_of(const OAuthFlow& flow) {
    if (!flow.cancel_token.is_cancelled()) return std::nullopt;
    return CloudError::of(flow.abandoned->load() ? CloudErrorKind::AuthorizationAbandoned
                                                 : CloudErrorKind::AuthorizationSuperseded);
}

bool head_is_complete(std::string_view head) {
    return head.find("\r\n\r\n") != std::string_view::npos || head.find("\n\n") != std::string_view::npos;
}

// One accepted connection and the time it has left.
struct PendingRequest {
    explicit PendingRequest(asio::io_context& io) : socket(io), limit(io) {}
    asio::ip::tcp::socket socket;
    asio::steady_timer limit;
    std::string head;
    std::array<char, HEAD_READ_BUFFER> buffer{};
};

// Stops the wait's loop from the thread that cancels the flow, until the
// wait is over and the loop forgotten.
class LoopStopper {
public:
    explicit LoopStopper(asio::io_context& io) : m_io(&io) {}
    void stop() {
        std::lock_guard lock(m_mutex);
        if (m_io) m_io->stop();
    }
    void forget() {
        std::lock_guard lock(m_mutex);
        m_io = nullptr;
    }

private:
    std::mutex m_mutex;
    asio::io_context* m_io;
};

// One wait's accepting, reading and answering, all on the waiting thread's
// loop. Handlers hold the wait, and do nothing once it is closed, so none
// left over from it can act in a later wait on the same listener.
class CallbackWait : public std::enable_shared_from_this<CallbackWait> {
public:
    CallbackWait(CallbackListener::State& state, std::string_view expected_state, unsigned short port)
        : m_state(state), m_expected(expected_state), m_port(port), m_deadline(state.io), m_accept_pause(state.io) {}

    void start(std::chrono::milliseconds deadline);
    void close_all();
    const std::optional<types::Result<CallbackCode>>& outcome() const { return m_outcome; }

private:
    void accept_next();
    void admit(std::shared_ptr<PendingRequest> request);
    void read_head(std::shared_ptr<PendingRequest> request);
    void judge(const std::shared_ptr<PendingRequest>& request);
    void answer(const std::shared_ptr<PendingRequest>& request, std::string text,
                std::optional<types::Result<CallbackCode>> result);
    void expire_after(const std::shared_ptr<PendingRequest>& request, std::chrono::steady_clock::duration limit);
    void drop(const std::shared_ptr<PendingRequest>& request);

    CallbackListener::State& m_state;
    std::string m_expected;
    unsigned short m_port;
    asio::steady_timer m_deadline;
    asio::steady_timer m_accept_pause;
    std::list<std::shared_ptr<PendingRequest>> m_open;
    std::optional<types::Result<CallbackCode>> m_outcome; // set once, by the one request that ends the wait
    bool m_closed = false;
};

void CallbackWait::start(std::chrono::milliseconds deadline) {
    m_deadline.expires_after(deadline);
    m_deadline.async_wait([self = shared_from_this()](std::error_code ec) {
        if (ec || self->m_closed) return;
        if (!self->m_outcome)
            self->m_outcome = std::unexpected(CloudError::of(CloudErrorKind::AuthorizationIncomplete));
        self->m_state.io.stop();
    });
    accept_next();
}

void CallbackWait::close_all() {
    m_closed = true;
    std::error_code ignored;
    m_state.acceptor.cancel(ignored);
    m_deadline.cancel();
    m_accept_pause.cancel();
    while (!m_open.empty()) drop(m_open.front());
}

// A failing accept (no descriptors left) is tried again after a pause rather than at once.
void CallbackWait::accept_next() {
    auto request = std::make_shared<PendingRequest>(m_state.io);
    m_state.acceptor.async_accept(request->socket, [self = shared_from_this(), request](std::error_code ec) {
        if (self->m_closed) return;
        if (!ec) {
            self->admit(request);
            self->accept_next();
            return;
        }
        self->m_accept_pause.expires_after(ACCEPT_RETRY_PAUSE);
        self->m_accept_pause.async_wait([self](std::error_code waited) {
            if (!waited && !self->m_closed) self->accept_next();
        });
    });
}

void CallbackWait::admit(std::shared_ptr<PendingRequest> request) {
    if (m_open.size() >= MOST_OPEN_REQUESTS) drop(m_open.front());
    m_open.push_back(request);
    expire_after(request, REQUEST_HEAD_LIMIT);
    read_head(std::move(request));
}

// The limit counts from the moment it is set, whatever arrives meanwhile.
void CallbackWait::expire_after(const std::shared_ptr<PendingRequest>& request,
                                std::chrono::steady_clock::duration limit) {
    request->limit.expires_after(limit);
    request->limit.async_wait([self = shared_from_this(), request](std::error_code ec) {
        if (!ec && !self->m_closed) self->drop(request);
    });
}

void CallbackWait::read_head(std::shared_ptr<PendingRequest> request) {
    auto& socket = request->socket;
    auto buffer = asio::buffer(request->buffer);
    socket.async_read_some(buffer, [self = shared_from_this(), request](std::error_code ec, std::size_t n) {
        if (self->m_closed || ec == asio::error::operation_aborted) return;
        if (ec && ec != asio::error::eof) return self->drop(request);
        request->head.append(request->buffer.data(), n);
        if (ec == asio::error::eof || head_is_complete(request->head)) return self->judge(request);
        if (request->head.size() > LONGEST_HEAD) return self->drop(request);
        self->read_head(request);
    });
}

// Only a callback sent back with this sign-in's state ends the wait; a
// forged one (a page elsewhere pointing an image at the port) is told off
// and the real one still awaited.
void CallbackWait::judge(const std::shared_ptr<PendingRequest>& request) {
    std::string_view head = request->head;
    auto line_end = head.find('\n');
    std::string_view line = head.substr(0, line_end == std::string_view::npos ? head.size() : line_end + 1);
    if (!support::utf8::is_valid_utf8(line)) return drop(request); // dropped without an answer
    if (!addressed_to_listener(head, m_port)) return answer(request, error_response(INVALID_CALLBACK), std::nullopt);
    auto outcome = classify_request_line(line);
    if (auto* code = std::get_if<CallbackCode>(&outcome); code && constant_time_equal(code->state, m_expected))
        return answer(request, success_response(), std::move(*code));
    if (auto* refusal = std::get_if<ProviderError>(&outcome);
        refusal && refusal->state && constant_time_equal(*refusal->state, m_expected)) {
        auto& error = refusal->error;
        std::string message = error.kind == CloudErrorKind::AuthorizationDeclined
                                  ? "The authorization request was declined"
                                  : error.text.value_or("The provider reported an error");
        return answer(request, error_response(message), std::unexpected(std::move(error)));
    }
    answer(request, error_response(INVALID_CALLBACK), std::nullopt);
}

// The request that ends the wait stops the loop once its answer is written
// (or could not be); a failed write changes nothing else.
void CallbackWait::answer(const std::shared_ptr<PendingRequest>& request, std::string text,
                          std::optional<types::Result<CallbackCode>> result) {
    bool ends_wait = result && !m_outcome;
    if (ends_wait) m_outcome = std::move(*result);
    expire_after(request, ANSWER_LIMIT);
    auto body = std::make_shared<std::string>(std::move(text));
    auto& socket = request->socket;
    asio::async_write(socket, asio::buffer(*body),
                      [self = shared_from_this(), request, body, ends_wait](std::error_code, std::size_t) {
                          if (self->m_closed) return;
                          self->drop(request);
                          if (ends_wait) self->m_state.io.stop();
                      });
}

void CallbackWait::drop(const std::shared_ptr<PendingRequest>& request) {
    auto it = std::find(m_open.begin(), m_open.end(), request);
    if (it == m_open.end()) return;
    m_open.erase(it);
    std::error_code ignored;
    request->limit.cancel();
    request->socket.shutdown(asio::socket_base::shutdown_both, ignored);
    request->socket.close(ignored);
}

} // namespace

types::Result<CallbackListener> bind_callback_server_with_retry(unsigned short port) {
    std::optional<CloudError> last;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(BIND_PAUSE);
        auto bound = bind_once(port);
        if (bound) return CallbackListener(std::move(*bound));
        last = bound.error();
    }
    return std::unexpected(*last);
}

// The loop runs until a request ends the wait, the deadline passes or the
// flow's cancellation stops it from another thread; whatever is still open
// is then closed and its handlers run out before the wait returns.
types::Result<CallbackCode> wait_for_callback(const CallbackListener& listener, std::chrono::milliseconds deadline,
                                              const OAuthFlow& flow, std::string_view state) {
    auto& listening = listener.state();
    if (auto cancelled = cancellation_of(flow)) return std::unexpected(*cancelled);
    std::error_code ec;
    auto port = listening.acceptor.local_endpoint(ec).port();
    if (ec) return std::unexpected(CloudError::token_exchange_failed("Server config error: " + ec.message()));
    listening.io.restart();
    auto wait = std::make_shared<CallbackWait>(listening, state, port);
    auto stopper = std::make_shared<LoopStopper>(listening.io);
    auto registration = flow.cancel_token.on_cancel([stopper] { stopper->stop(); });
    wait->start(deadline);
    listening.io.run();
    stopper->forget();
    flow.cancel_token.remove_callback(registration);
    wait->close_all();
    listening.io.restart();
    listening.io.poll();
    if (auto cancelled = cancellation_of(flow)) return std::unexpected(*cancelled);
    if (const auto& outcome = wait->outcome()) return *outcome;
    return std::unexpected(CloudError::of(CloudErrorKind::AuthorizationIncomplete));
}

} // namespace quillmoor::cloud::oauth
