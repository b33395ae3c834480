#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "http/request.hpp"
#include "http/response.hpp"
#include "http/transport_error.hpp"

// The one HTTP client of every remote protocol and provider, over libcurl.
//
// A Client is a cheap shared handle holding its settings. All clients drive
// their transfers on one process-wide engine (engine.hpp), which also keeps
// the connection pool, so any number of requests may run at once from any
// runtime thread. A request's sink and progress callbacks run on the
// engine's thread; its answer comes back on the awaiting coroutine's
// executor. HTTP statuses are answers: each protocol maps its own, and only
// an exchange that produced no answer is a TransportError.
//
// Pinning a self-signed server: send with TlsVerification::AcceptAny, keep
// Response::observed_pin of the first answer, and send it as
// Request::expected_pin from then on; where the pin is kept is the caller's.
namespace quillmoor::http {

enum class TlsVerification {
    Verify,    // the system's CA store and the host name
    AcceptAny, // any certificate, host name and expiry (a pin may still be checked)
};

struct ClientOptions {
    std::string user_agent{}; // none when empty
    // 0 leaves curl's own connect limit (300 s).
    std::chrono::milliseconds connect_timeout{0};
    // The longest wait for the next piece of data once connected: for the
    // answer's headers after the request went out, then between pieces of
    // body; every byte moved either way restarts it. 0: no limit.
    std::chrono::milliseconds read_timeout{0};
    // A transfer that moves fewer than `low_speed_bytes` a second for
    // `low_speed_window` on end fails as timed out, however often a byte
    // trickles in to restart the read clock; 0 in either: no such limit.
    std::uint32_t low_speed_bytes = 0;
    std::chrono::seconds low_speed_window{0};
    TlsVerification tls = TlsVerification::Verify;
    RedirectPolicy redirects = RedirectPolicy::Follow;
    // TCP keep-alive probes on idle connections every so often; 0: off.
    std::chrono::seconds tcp_keepalive{0};
    // Pooled connections idle for longer are not reused but closed; 0: curl's default.
    std::chrono::seconds max_idle{0};
};

class Engine;

class Client {
public:
    // Fails when an option cannot be sent (a user agent with a line break)
    // or curl cannot be set up.
    static Result<Client> create(ClientOptions options);

    // Sends one request and follows its redirects as its policy says. Any
    // HTTP status is an answer; only a failed exchange is an error.
    // Cancelling the awaiting operation (Asio's cancellation slot) or
    // request.cancel stops the transfer promptly.
    asio::awaitable<Result<Response>> send(Request request) const;

    const ClientOptions& options() const { return *m_options; }

private:
    Client(std::shared_ptr<Engine> engine, std::shared_ptr<const ClientOptions> options)
        : m_engine(std::move(engine)), m_options(std::move(options)) {}

    std::shared_ptr<Engine> m_engine;
    std::shared_ptr<const ClientOptions> m_options;
};

} // namespace quillmoor::http
