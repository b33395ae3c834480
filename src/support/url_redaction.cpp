#include "support/url_redaction.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace quillmoor::support {

namespace {

constexpr std::string_view SCHEME_END = "://";

// The length of a UTF-8 white-space character starting at `at`, or 0. The
// Unicode White_Space set: ASCII controls and space, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
std::size_t white_space_length(std::string_view s, std::size_t at) {
    auto byte = [&](std::size_t i) { return i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0; };
    std::uint8_t b0 = byte(at);
    if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
    std::uint8_t b1 = byte(at + 1), b2 = byte(at + 2);
    if (b0 == 0xC2 && (b1 == 0x85 || b1 == 0xA0)) return 2;
    if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;
    if (b0 == 0xE2 && b1 == 0x80 && (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) return 3;
    if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;
    if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;
    return 0;
}

// Where the URL body starting at `from` runs to: white space or a double
// quote, neither of which a URL holds. ")" and "'" are legal in user
// information and queries, so they end it only as trimmed below.
std::size_t body_end(std::string_view s, std::size_t from) {
    for (std::size_t i = from; i < s.size(); ++i)
        if (s[i] == '"' || white_space_length(s, i) > 0) return i;
    return s.size();
}

// The body without the closing marks of the text around it: a last ")"
// that no "(" of the URL opened, and a last "'" when one came right before
// the URL. Everything before them stays in the URL, so nothing is cut from
// the middle of a password or a signature.
std::string_view trim_closing_marks(std::string_view body, bool quoted) {
    for (;;) {
        if (body.ends_with(')') && std::ranges::count(body, ')') > std::ranges::count(body, '(')) {
            body.remove_suffix(1);
        } else if (quoted && body.ends_with('\'')) {
            body.remove_suffix(1);
            quoted = false;
        } else {
            return body;
        }
    }
}

// Where the scheme ending at `scheme_end` (its "://") begins.
std::size_t scheme_start(std::string_view s, std::size_t scheme_end) {
    std::size_t i = scheme_end;
    auto scheme_char = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    };
    while (i > 0 && scheme_char(s[i - 1])) --i;
    return i;
}

void append_redacted_body(std::string& out, std::string_view body) {
    std::string_view authority = body.substr(0, body.find('/'));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        out += "<redacted>@";
        body.remove_prefix(at + 1);
    }
    auto query = body.find('?');
    if (query == std::string_view::npos) {
        out += body;
        return;
    }
    out += body.substr(0, query);
    out += "?<redacted>";
}

} // namespace

std::string redact_urls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
        auto scheme = text.find(SCHEME_END, pos);
        if (scheme == std::string_view::npos) break;
        std::size_t body_start = scheme + SCHEME_END.size();
        out += text.substr(pos, body_start - pos);
        std::size_t start = scheme_start(text, scheme);
        bool quoted = start > 0 && text[start - 1] == '\'';
        auto body = trim_closing_marks(text.substr(body_start, body_end(text, body_start) - body_start), quoted);
        append_redacted_body(out, body);
        pos = body_start + body.size();
    }
    out += text.substr(pos);
    return out;
}

} // namespace quillmoor::support
