#include "support/url_redaction.hpp"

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

// Where the URL body starting at `from` ends.
std::size_t body_end(std::string_view s, std::size_t from) {
    for (std::size_t i = from; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"' || c == '\'' || c == ')' || white_space_length(s, i) > 0) return i;
    }
    return s.size();
}

void append_redacted_body(std::string& out, std::string_view body) {
    std::string_view authority = body.substr(0, body.find('/'));
    if (auto at = authority.find('@'); at != std::string_view::npos) {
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
        std::size_t end = body_end(text, body_start);
        append_redacted_body(out, text.substr(body_start, end - body_start));
        pos = end;
    }
    out += text.substr(pos);
    return out;
}

} // namespace quillmoor::support
