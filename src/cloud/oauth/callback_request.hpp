#pragma once

// What the sign-in listener makes of one request: the callback its request
// line carries, whether it was addressed to the listener at all, and the
// two fixed answers.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cloud/cloud_error.hpp"

namespace quillmoor::cloud::oauth {

struct CallbackCode {
    std::string code;
    std::string state;
    bool operator==(const CallbackCode&) const = default;
};

// A provider's refusal, with the state it was sent back with (none when the
// query carried none).
struct ProviderError {
    types::CloudError error;
    std::optional<std::string> state;
};

// What one request line asks for: a code or a provider error to check
// against the sign-in's state, or an invalid request to answer with the
// error page.
struct InvalidCallback {};
using CallbackOutcome = std::variant<CallbackCode, ProviderError, InvalidCallback>;
CallbackOutcome classify_request_line(std::string_view line);

// Whether the request's head names this listener in its one Host header
// ("localhost:PORT" or "127.0.0.1:PORT"). A page elsewhere that reaches the
// port through a name of its own (DNS rebinding) names that instead.
bool addressed_to_listener(std::string_view head, unsigned short port);

// A query value: "+" is a space, %XX a byte; the bytes are then read as
// UTF-8. None when they are not valid UTF-8.
std::optional<std::string> urlencoding_decode(std::string_view text);

// The complete answers, status line to body.
std::string success_response();
std::string error_response(std::string_view message);

} // namespace quillmoor::cloud::oauth
