#pragma once

// The small HTTP listener on 127.0.0.1:8400 that the provider sends the
// browser back to after a sign-in. It reads only the head of each request,
// answers with a fixed page and is no general HTTP server.

#include <chrono>
#include <memory>
#include <string_view>

#include "cloud/cloud_error.hpp"
#include "cloud/oauth/callback_request.hpp"
#include "cloud/oauth/flow_handle.hpp"

namespace quillmoor::cloud::oauth {

inline constexpr unsigned short CALLBACK_PORT = 8400;

// How long a connection has to send its request head, from the moment it
// is accepted, however it spreads its bytes over that time.
inline constexpr std::chrono::seconds REQUEST_HEAD_LIMIT{5};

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

// Serves connections, several at once, until one addressed to this
// listener carries a code or a provider error sent back with `state`, the
// flow is cancelled (seen at once) or `deadline` passes. Any other request,
// a forged callback among them, is answered with the error page and the
// wait goes on. Blocks its thread.
types::Result<CallbackCode> wait_for_callback(const CallbackListener& listener, std::chrono::milliseconds deadline,
                                              const OAuthFlow& flow, std::string_view state);

} // namespace quillmoor::cloud::oauth
