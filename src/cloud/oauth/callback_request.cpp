/*
 * Turns the head of one HTTP request into an outcome the listener can act on, and builds the HTML
 * answers it sends back. The listener first has the whole head checked by addressed_to_listener,
 * then passes the request line to classify_request_line, which splits the query and decodes the
 * values it returns. A query with an error goes through provider_error instead. States are only
 * extracted here; comparing them with the sign-in's own is the caller's part. No state is kept
 * between calls, but the query map holds views into the caller's line.
 */
#include "cloud/oauth/callback_request.hpp"

#include <map>

#include <fmt/format.h>

#include "support/utf8.hpp"

namespace quillmoor::cloud::oauth {

using types::CloudError;
using types::CloudErrorKind;

namespace {

constexpr std::string_view FONT = "-apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif";

// Works character by character on the input, so an ampersand it has just written is never escaped
// again: "a<b" becomes "a&lt;b".
std::string html_escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// The text is a fmt format string: the doubled braces of the CSS come out single, and the one
// plain {} takes FONT.
std::string success_page() {
    return fmt::format(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Quillmoor - Authentication Successful</title>"
        "<style>body{{font-family:{};margin:0;height:100vh;display:flex;align-items:center;justify-content:center;"
        "background:linear-gradient(135deg,#667eea 0%,#764ba2 100%);color:white}}"
        ".container{{text-align:center;padding:2rem;background:rgba(255,255,255,0.1);border-radius:1rem;"
        "backdrop-filter:blur(10px)}}h1{{margin-bottom:0.5rem}}p{{opacity:0.9}}</style></head>"
        "<body><div class=\"container\"><h1>Authentication Successful</h1>"
        "<p>You can close this window and return to Quillmoor.</p></div></body></html>\n",
        FONT);
}

// The message can hold the provider's own words, passed on by the listener, so it is escaped
// before it enters the markup; FONT is a constant and goes in as it is.
std::string error_page(std::string_view message) {
    return fmt::format(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Quillmoor - Authentication Error</title>"
        "<style>body{{font-family:{};margin:0;height:100vh;display:flex;align-items:center;justify-content:center;"
        "background:#f44336;color:white}}.container{{text-align:center;padding:2rem}}</style></head>"
        "<body><div class=\"container\"><h1>Authentication Error</h1><p>{}</p></div></body></html>\n",
        FONT, html_escape(message));
}

// Content-Length counts the bytes of the body, not its characters, which is what HTTP asks for.
// "Connection: close" matches the listener, which closes the socket after one answer.
std::string response(std::string_view status, const std::string& body) {
    return fmt::format("HTTP/1.1 {}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\n"
                       "Connection: close\r\n\r\n{}",
                       status, body.size(), body);
}

// Carriage return and line feed count as spaces, so a line's ending never sticks to its last part.
bool is_request_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Folds only A to Z, whatever the locale; other bytes must match exactly.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The target must contain a '?': without one, npos + 1 wraps to 0 and the whole target would be
// read as a query. Keys and values are undecoded views into the target, so the map must not
// outlive it. A piece without '=' is skipped, the first '=' splits, and a repeated key keeps its
// last value: "?a=1&b&a=2=3" gives only a, with "2=3".
std::map<std::string_view, std::string_view> query_of(std::string_view target) {
    std::map<std::string_view, std::string_view> query;
    std::string_view rest = target.substr(target.find('?') + 1);
    for (;;) {
        auto amp = rest.find('&');
        std::string_view piece = rest.substr(0, amp);
        if (auto eq = piece.find('='); eq != std::string_view::npos) query[piece.substr(0, eq)] = piece.substr(eq + 1);
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return query;
}

// The provider's words reach an error text the interface shows: control
// characters (an escape sequence, a line break) are dropped on the way.
CallbackOutcome provider_error(const std::map<std::string_view, std::string_view>& query, std::string_view error) {
    // The code is taken as sent, undecoded: bytes that are not text name no error.
    if (!support::utf8::is_valid_utf8(error)) return InvalidCallback{};
    // Read before the error is told apart, so that a declined sign-in carries its state too; the
    // listener ends its wait on a refusal only when the state matches. An absent state stays
    // empty, while one that does not decode makes the whole request invalid.
    std::optional<std::string> state;
    if (auto sent = query.find("state"); sent != query.end()) {
        state = urlencoding_decode(sent->second);
        if (!state) return InvalidCallback{};
    }
    if (error == "access_denied") return ProviderError{CloudError::of(CloudErrorKind::AuthorizationDeclined), state};
    // The bare error code is the fallback text; a description, when sent, replaces it.
    std::string message(error);
    if (auto description = query.find("error_description"); description != query.end()) {
        auto decoded = urlencoding_decode(description->second);
        if (!decoded) return InvalidCallback{};
        message = *decoded;
    }
    return ProviderError{CloudError::token_exchange_failed(support::utf8::without_control_characters(message)),
                         std::move(state)};
}

} // namespace

// Each call of next_part skips leading spaces, returns the next word and cuts it off the line.
// "GET /callback?code=x&state=y HTTP/1.1" yields "GET", then the target; the version is not looked
// at. A line that runs out yields empty parts, which fail the method check.
CallbackOutcome classify_request_line(std::string_view line) {
    auto next_part = [&line]() {
        std::size_t start = 0;
        while (start < line.size() && is_request_space(line[start])) ++start;
        std::size_t end = start;
        while (end < line.size() && !is_request_space(line[end])) ++end;
        std::string_view part = line.substr(start, end - start);
        line.remove_prefix(end);
        return part;
    };
    std::string_view method = next_part();
    std::string_view target = next_part();
    if (method != "GET" || !target.starts_with("/callback") || target.find('?') == std::string_view::npos)
        return InvalidCallback{};
    auto query = query_of(target);
    // Looked up before the code, so a query with both an error and a code is a refusal.
    if (auto error = query.find("error"); error != query.end()) return provider_error(query, error->second);
    auto code = query.find("code");
    auto state = query.find("state");
    if (code == query.end() || state == query.end()) return InvalidCallback{};
    // Decoding comes after the split on '&' and '=', so an encoded %26 or %3D inside a value
    // cannot break it apart.
    auto decoded_code = urlencoding_decode(code->second);
    auto decoded_state = urlencoding_decode(state->second);
    if (!decoded_code || !decoded_state) return InvalidCallback{};
    return CallbackCode{*std::move(decoded_code), *std::move(decoded_state)};
}

bool addressed_to_listener(std::string_view head, unsigned short port) {
    // The request line is skipped, as it is no header; a head without a line end has no headers
    // and so names no host.
    auto request_line_end = head.find('\n');
    if (request_line_end == std::string_view::npos) return false;
    head.remove_prefix(request_line_end + 1);
    std::optional<std::string_view> host;
    while (!head.empty()) {
        auto line_end = head.find('\n');
        std::string_view line = head.substr(0, line_end);
        head.remove_prefix(line_end == std::string_view::npos ? head.size() : line_end + 1);
        auto colon = line.find(':');
        if (colon == std::string_view::npos || !equal_ignoring_case(line.substr(0, colon), "host")) continue;
        if (host) return false; // two Host headers name no one host
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        // Lines are split at the line feed alone, so the carriage return of a CRLF ending is still
        // on the value and has to go before the comparison.
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.remove_suffix(1);
        host = value;
    }
    if (!host) return false;
    // The port is part of the match: for 8400, "LocalHost:8400" passes, while "localhost" alone
    // does not.
    return equal_ignoring_case(*host, fmt::format("localhost:{}", port)) || *host == fmt::format("127.0.0.1:{}", port);
}

// Validity is checked once, on the finished bytes, because one character may span several escapes:
// "%C3%A9" decodes to one letter, while "%C3" alone gives none. "a%20b+c%zz" gives "a b c%zz".
std::optional<std::string> urlencoding_decode(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%') {
            // The two characters after it, or fewer at the end; left as they
            // are, undecoded, unless both are hexadecimal digits.
            std::string_view taken = text.substr(i + 1, 2);
            if (taken.size() == 2 && hex(taken[0]) >= 0 && hex(taken[1]) >= 0)
                bytes += static_cast<char>(hex(taken[0]) * 16 + hex(taken[1]));
            else
                bytes += "%" + std::string(taken);
            // Steps over what was taken, decoded or not; the loop's own increment passes the '%'.
            // In "%%41" the first '%' takes "%4", which is not hexadecimal, so the text comes out
            // unchanged.
            i += taken.size();
        } else {
            bytes += c;
        }
    }
    if (!support::utf8::is_valid_utf8(bytes)) return std::nullopt;
    return bytes;
}

std::string success_response() { return response("200 OK", success_page()); }
std::string error_response(std::string_view message) { return response("400 Bad Request", error_page(message)); }

} // namespace quillmoor::cloud::oauth
