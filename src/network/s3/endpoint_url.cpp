/*
 * Splits an absolute URL into scheme, user information, host, port, path and query, and joins the
 * parts again. parse_endpoint_url cuts the text from the outside in: scheme, fragment, query,
 * path, user information, then port, and what is left must pass is_valid_host. EndpointUrl::text
 * is not an exact inverse, since it writes neither the user information nor a port dropped as the
 * scheme's default.
 */
#include "network/s3/endpoint_url.hpp"

#include <charconv>

#include <fmt/format.h>

namespace quillmoor::network::s3 {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

std::optional<unsigned> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool is_valid_host(std::string_view host) {
    if (host.empty()) return false;
    // A bracketed literal is checked only for its characters, not for being a well-formed IPv6
    // address; the size test refuses a bare "[]".
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return false;
        for (char c : host.substr(1, host.size() - 2))
            if (!(is_digit(c) || (lower(c) >= 'a' && lower(c) <= 'f') || c == ':' || c == '.')) return false;
        return true;
    }
    for (unsigned char c : host) {
        // Characters no host may hold, as the URL standard forbids them.
        if (c <= ' ' || c == 0x7f ||
            std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos)
            return false;
    }
    return true;
}

std::expected<EndpointUrl, std::string> parse_endpoint_url(std::string_view text) {
    EndpointUrl url;
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_alpha(text[0]))
        return std::unexpected("relative URL without a base");
    for (char c : text.substr(0, colon))
        if (!(is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'))
            return std::unexpected("relative URL without a base");
    for (char c : text.substr(0, colon)) url.scheme.push_back(lower(c));
    std::string_view rest = text.substr(colon + 1);
    // The fragment goes first, so that a '?' inside it is not taken for the start of a query.
    if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    if (std::size_t q = rest.find('?'); q != std::string_view::npos) {
        url.query = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }
    if (!rest.starts_with("//")) {
        // "host:9000" lands here: a scheme with no authority.
        url.path = std::string(rest);
        return url;
    }
    rest.remove_prefix(2);
    std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    url.path = slash == std::string_view::npos ? "" : std::string(rest.substr(slash));
    // The last '@' separates the host, so an '@' inside a password stays in the user information.
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        url.user_info = std::string(authority.substr(0, at));
        authority = authority.substr(at + 1);
    }
    std::string_view host = authority;
    std::size_t port_colon = authority.rfind(':');
    // A ']' after the last colon means that the colon belongs to an IPv6 literal: "[::1]" has no
    // port, "[::1]:9000" has port 9000.
    if (port_colon != std::string_view::npos && authority.find(']', port_colon) == std::string_view::npos) {
        host = authority.substr(0, port_colon);
        std::string_view port_text = authority.substr(port_colon + 1);
        if (!port_text.empty()) {
            unsigned port = 0;
            auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
            // The number must use up the whole text, so "90x" is refused, as is 65536. A colon
            // with nothing after it counts as no port.
            if (ec != std::errc() || end != port_text.data() + port_text.size() || port > 65535)
                return std::unexpected("invalid port number");
            if (default_port(url.scheme) != port) url.port = port;
        }
    }
    // Only http and https insist on a host; with other schemes the caller has to check for an
    // empty one.
    if (host.empty()) {
        if (url.scheme == "http" || url.scheme == "https") return std::unexpected("empty host");
        return url;
    }
    if (!is_valid_host(host)) return std::unexpected("invalid domain character");
    // Host names are case-insensitive; URL parsers keep them lower-cased.
    for (char c : host) url.host.push_back(lower(c));
    return url;
}

std::string EndpointUrl::authority() const { return port ? fmt::format("{}:{}", host, *port) : host; }

std::string EndpointUrl::text() const {
    std::string out = fmt::format("{}://{}{}", scheme, authority(), path);
    if (!query.empty()) out += "?" + query;
    return out;
}

} // namespace quillmoor::network::s3
