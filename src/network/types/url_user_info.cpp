#include "network/types/url_user_info.hpp"

#include <array>

#include "support/utf8.hpp"

namespace quillmoor::network::types {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// What a URL parser ignores before it reads: surrounding C0 controls and
// spaces, and every tab and line break inside.
std::string parser_view(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    std::string out;
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
    return out;
}

bool is_special(std::string scheme) {
    for (char& c : scheme)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    static constexpr std::array<std::string_view, 5> SPECIAL = {"http", "https", "ws", "wss", "ftp"};
    for (auto s : SPECIAL)
        if (scheme == s) return true;
    return false;
}

std::string percent_decoded(std::string_view part) {
    std::string out;
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (part[i] == '%' && i + 2 < part.size() && hex_value(part[i + 1]) >= 0 && hex_value(part[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(part[i + 1]) * 16 + hex_value(part[i + 2])));
            i += 2;
        } else {
            out.push_back(part[i]);
        }
    }
    if (!support::utf8::is_valid_utf8(out)) return std::string(part);
    return out;
}

} // namespace

// Follows how a WHATWG URL parser finds the authority: for the web schemes
// any run of '/' or '\' after the colon leads to it and '\' ends it; the
// user information is everything before the authority's last '@'.
std::optional<UrlUserInfo> take_user_info(std::string_view raw) {
    std::string text = parser_view(raw);
    if (text.empty() || !is_alpha(text[0])) return std::nullopt;
    std::size_t colon = 1;
    while (colon < text.size() && (is_alpha(text[colon]) || is_digit(text[colon]) || text[colon] == '+' ||
                                   text[colon] == '-' || text[colon] == '.'))
        ++colon;
    if (colon >= text.size() || text[colon] != ':') return std::nullopt;
    const std::string scheme = text.substr(0, colon);
    const bool special = is_special(scheme);

    std::size_t start = colon + 1;
    if (special) {
        while (start < text.size() && (text[start] == '/' || text[start] == '\\')) ++start;
    } else {
        if (text.compare(start, 2, "//") != 0) return std::nullopt;
        start += 2;
    }
    std::size_t end = start;
    while (end < text.size() && text[end] != '/' && text[end] != '?' && text[end] != '#' &&
           !(special && text[end] == '\\'))
        ++end;
    const std::string_view authority = std::string_view(text).substr(start, end - start);
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return std::nullopt;

    const std::string_view info = authority.substr(0, at);
    const std::size_t split = info.find(':');
    UrlUserInfo out;
    out.username = percent_decoded(info.substr(0, split));
    if (split != std::string_view::npos) out.password = percent_decoded(info.substr(split + 1));
    out.url = scheme + "://";
    out.url += authority.substr(at + 1);
    out.url += std::string_view(text).substr(end);
    return out;
}

} // namespace quillmoor::network::types
