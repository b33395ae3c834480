#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "network/types/error.hpp"

// The few parts of an absolute URL that an S3 endpoint is made of. Read by
// hand because the only URL parser of the program lives inside the HTTP layer.
namespace quillmoor::network::s3 {

struct EndpointUrl {
    std::string scheme; // lower-case
    std::string user_info;
    std::string host;             // as written; IPv6 literals keep their brackets
    std::optional<unsigned> port; // absent when not written or equal to the scheme's default
    std::string path;
    std::string query; // without '?'; fragments are dropped

    // "scheme://host[:port]path[?query]"
    std::string text() const;
    // "host" or "host:port".
    std::string authority() const;
};

// The scheme's known default port (80 for http and ws, 443 for https and wss, 21 for ftp).
std::optional<unsigned> default_port(std::string_view scheme);

// Fails with the parser's reason ("relative URL without a base", "invalid port number").
std::expected<EndpointUrl, std::string> parse_endpoint_url(std::string_view text);

// A host name or address literal a URL may carry.
bool is_valid_host(std::string_view host);

} // namespace quillmoor::network::s3
