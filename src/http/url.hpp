#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/transport_error.hpp"

// The few facts about an address this layer needs, read with curl's own URL
// parser so that they agree with what curl sends.
namespace quillmoor::http {

// Scheme, host and port of an http or https address (the port filled in
// from the scheme when absent), with whether it carried user information.
struct UrlParts {
    std::string scheme;
    std::string host;
    unsigned port = 0;
    bool has_user_info = false;

    // "https://host:port", the form that names an origin in messages and caches.
    std::string origin() const;
    bool same_origin(const UrlParts& other) const {
        return scheme == other.scheme && host == other.host && port == other.port;
    }
};

// Fails (FailureClass::Other) for an address curl cannot parse or whose
// scheme is not http or https.
Result<UrlParts> parse_url(std::string_view url);

// A Location value resolved against the address it answered.
Result<std::string> resolve_reference(std::string_view base, std::string_view reference);

// The address without user information and with any query replaced by
// "?<redacted>", for log lines and messages.
std::string loggable_url(std::string_view url);

} // namespace quillmoor::http
