#pragma once

// The small HTTP listener on 127.0.0.1:8400 that the provider sends the
// browser back to after a sign-in. It reads only the request line of each
// connection, answers with a fixed page and is no general HTTP server.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "cloud/cloud_error.hpp"
#include "cloud/oauth/flow_handle.hpp"

namespace quillmoor::cloud::oauth {

inline constexpr unsigned short CALLBACK_PORT = 8400;

// A bound, listening socket; closed when dropped.
class CallbackListener {
public:
    CallbackListener(); // bound to nothing; the runtime's hand-over needs one
    ~CallbackListener();
    CallbackListener(CallbackListener&&) noexcept;
    CallbackListener& operator=(CallbackListener&&) noexcept;

    struct State;
    explicit CallbackListener(std::unique_ptr<State> state);
    State& state() const { return *m_state; }

private:
    std::unique_ptr<State> m_state;
};

// Five attempts, 100 ms apart, to bind 127.0.0.1:8400 (with SO_REUSEADDR)
// and listen; the fifth attempt's failure when all fail. Blocks.
types::Result<CallbackListener> bind_callback_server_with_retry(unsigned short port = CALLBACK_PORT);

struct CallbackCode {
    std::string code;
    std::string state;
    bool operator==(const CallbackCode&) const = default;
};

// Accepts connections every 100 ms until one carries a usable callback,
// the flow is cancelled or `deadline` passes. Blocks its thread.
types::Result<CallbackCode> wait_for_callback(const CallbackListener& listener, std::chrono::milliseconds deadline,
                                              const OAuthFlow& flow);

// What one request line asks for: a result to answer and return, or an
// invalid request to answer with the error page and go on.
struct InvalidCallback {};
using CallbackOutcome = std::variant<CallbackCode, types::CloudError, InvalidCallback>;
CallbackOutcome classify_request_line(std::string_view line);

// A query value: "+" is a space, %XX a byte; the bytes are then read as
// UTF-8. None when they are not valid UTF-8.
std::optional<std::string> urlencoding_decode(std::string_view text);

// The complete answers, status line to body.
std::string success_response();
std::string error_response(std::string_view message);

} // namespace quillmoor::cloud::oauth
