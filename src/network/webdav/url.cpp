/*
 * Turns server addresses and hrefs into Url values and converts path text to and from
 * percent-encoding. parse_absolute cuts off the scheme, hands the stretch before the first slash,
 * '?' or '#' to parse_authority and the remainder to split_tail; both fill the same Url. resolve
 * either goes through parse_absolute again or copies the base and runs split_tail over a new path,
 * so both routes end in the same encoding and dot-segment removal. encode_segment, percent_decode
 * and path_pieces work on plain text and need no Url.
 */
#include "network/webdav/url.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace quillmoor::network::webdav::url {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Expects a character is_hex has accepted: whatever is not 0-9 or a-f is treated as A-F.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Only A-Z change, whatever the locale, so the bytes of UTF-8 text come through intact.
std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
    return lower;
}

// The URL path percent-encode set: C0 controls, space, '"', '#', '<', '>',
// '?', '`', '{', '}' and every byte past ASCII.
bool in_path_set(unsigned char c) {
    return c < 0x20 || c >= 0x7f || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' ||
           c == '{' || c == '}';
}

// Takes an unsigned char so that c >> 4 stays within 0 to 15; a negative char would index before
// DIGITS. Byte 0xE9 becomes "%E9".
void append_escape(std::string& out, unsigned char c) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    out += '%';
    out += DIGITS[c >> 4];
    out += DIGITS[c & 15];
}

// Encodes what the path set holds, keeping existing escapes and separators.
std::string encode_path(std::string_view path) {
    std::string out;
    for (unsigned char c : path) {
        // '%' is not in the set, so "%20" stays "%20". resolve relies on this when it encodes the
        // base's folder a second time.
        if (in_path_set(c))
            append_escape(out, c);
        else
            out += char(c);
    }
    return out;
}

// Escapes survive encode_path, so a dot can still arrive as %2e and has to count as one.
bool is_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool is_dot_dot(std::string_view s) {
    return s == ".." || ascii_lower(s) == ".%2e" || ascii_lower(s) == "%2e." || ascii_lower(s) == "%2e%2e";
}

// Removes "." and ".." segments as URL parsing does.
std::string remove_dot_segments(std::string_view path) {
    std::vector<std::string_view> out;
    // Skips the leading '/', which is taken for granted. "/a/b/../c" collects a and b, drops b at
    // "..", adds c and gives "/a/c".
    std::size_t start = 1;
    bool trailing = false;
    // With `<=` the empty piece after a final '/' is read and kept too, so "/a/" stays "/a/".
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        std::string_view piece =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        bool last = slash == std::string_view::npos;
        if (is_dot_dot(piece)) {
            // A ".." at the root has nothing to remove and is dropped.
            if (!out.empty()) out.pop_back();
            // A path that ends on a dot segment names a folder: "/a/b/.." gives "/a/", not "/a".
            trailing = last;
        } else if (is_dot(piece)) {
            trailing = last;
        } else {
            out.push_back(piece);
            trailing = false;
        }
        if (last) break;
        start = slash + 1;
    }
    std::string result;
    for (auto piece : out) {
        result += '/';
        result += piece;
    }
    if (trailing || result.empty()) result += '/';
    return result;
}

// Splits "path?query#fragment".
void split_tail(std::string_view rest, Url& url) {
    // The fragment is cut first, since a '?' after '#' belongs to it: "/a?b#c?d" gives query "?b"
    // and fragment "#c?d".
    std::size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash));
        rest = rest.substr(0, hash);
    }
    std::size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        url.query = std::string(rest.substr(question));
        rest = rest.substr(0, question);
    }
    std::string path = rest.empty() ? std::string("/") : std::string(rest);
    // Comes after the cuts, so backslashes in the query and fragment stay as they are.
    std::ranges::replace(path, '\\', '/');
    url.path = remove_dot_segments(encode_path(path));
}

bool fail(std::string* reason, const char* text) {
    if (reason) *reason = text;
    return false;
}

bool parse_authority(std::string_view authority, Url& url, std::string* reason) {
    // The last '@' ends the user information, so a password may hold one: "u:p@q@host" gives user
    // "u", password "p@q" and host "host".
    std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view info = authority.substr(0, at);
        std::size_t colon = info.find(':');
        url.user = encode_path(info.substr(0, colon));
        if (colon != std::string_view::npos) url.password = encode_path(info.substr(colon + 1));
        authority = authority.substr(at + 1);
    }
    std::string_view host = authority, port;
    // An IPv6 address has colons of its own, so brackets are looked for before the port:
    // "[::1]:8080" gives host "[::1]" and port "8080".
    if (!authority.empty() && authority.front() == '[') {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return fail(reason, "invalid IPv6 address");
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return fail(reason, "invalid IPv6 address");
            port = after.substr(1);
        }
    } else if (std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) return fail(reason, "empty host");
    // Outside brackets a ":" is only the port's: a host holding one would be
    // written out as a different host and port.
    bool bracketed = host.front() == '[';
    // Read as unsigned char because bytes past ASCII would be negative in a signed char and be
    // refused by c <= ' '.
    for (unsigned char c : host)
        if (c <= ' ' || c == '<' || c == '>' || c == '^' || c == '|' || (c == ':' && !bracketed))
            return fail(reason, "invalid domain character");
    url.host = ascii_lower(host);
    // A bare "host:" counts as having no port.
    if (!port.empty()) {
        unsigned value = 0;
        // from_chars stops at the first non-digit, so `end` must have reached the end of the text:
        // "80x" is refused, and so is 65536.
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (ec != std::errc() || end != port.data() + port.size() || value > 65535)
            return fail(reason, "invalid port number");
        unsigned standard = url.scheme == "https" ? 443 : 80;
        if (value != standard) url.port = value;
    }
    return true;
}

// Walks to the first ':' and gives up at a character a scheme can't hold, so "a/b:c" has none.
// `colon_at` is written only on success.
bool has_scheme(std::string_view text, std::size_t* colon_at) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) return false;
    for (std::size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == ':') {
            *colon_at = i;
            return true;
        }
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

} // namespace

unsigned Url::effective_port() const {
    if (port) return *port;
    return scheme == "https" ? 443 : 80;
}

std::string Url::serialize() const {
    std::string out = scheme + "://" + host;
    if (port) out += ":" + std::to_string(*port);
    // query and fragment carry their own '?' and '#', so plain joining is enough.
    return out + path + query + fragment;
}

std::optional<Url> parse_absolute(std::string_view text, std::string* reason) {
    std::size_t colon = 0;
    if (!has_scheme(text, &colon)) {
        if (reason) *reason = "relative URL without a base";
        return std::nullopt;
    }
    Url url;
    url.scheme = ascii_lower(text.substr(0, colon));
    // Such a Url has an empty host, so callers must look at the scheme: "localhost:8080" comes
    // back with scheme "localhost".
    if (url.scheme != "http" && url.scheme != "https") return url;
    std::string_view rest = text.substr(colon + 1);
    std::size_t slashes = 0;
    while (slashes < rest.size() && (rest[slashes] == '/' || rest[slashes] == '\\')) ++slashes;
    rest = rest.substr(slashes);
    std::size_t end = rest.find_first_of("/\\?#");
    if (!parse_authority(rest.substr(0, end), url, reason)) return std::nullopt;
    split_tail(end == std::string_view::npos ? std::string_view() : rest.substr(end), url);
    return url;
}

std::optional<Url> resolve(const Url& base, std::string_view reference) {
    std::size_t colon = 0;
    if (has_scheme(reference, &colon)) return parse_absolute(reference);
    if (reference.starts_with("//")) return parse_absolute(base.scheme + ":" + std::string(reference));
    Url url = base;
    // Host and port stay the base's, its credentials do not. Query and fragment must be emptied
    // here because split_tail writes them only when the reference has them.
    url.user.clear();
    url.password.clear();
    url.query.clear();
    url.fragment.clear();
    if (reference.starts_with('/')) {
        split_tail(reference, url);
        return url;
    }
    // Keeps the base path up to its last '/': "/dav/files/a" leaves "/dav/files/", so "../b"
    // becomes "/dav/files/../b" and ends as "/dav/b".
    std::string_view dir = std::string_view(base.path).substr(0, base.path.rfind('/') + 1);
    split_tail(std::string(dir) + std::string(reference), url);
    return url;
}

std::string encode_segment(std::string_view segment) {
    std::string out;
    for (unsigned char c : segment) {
        // Escaping '%' lets percent_decode give back the exact name: "50%20" becomes "50%2520". A
        // raw '\' would be turned into a separator by split_tail.
        if (in_path_set(c) || c == '%' || c == '/' || c == '\\')
            append_escape(out, c);
        else
            out += char(c);
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
            out += char(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            // Skips the two digits so that decoded output is not decoded again: "%2541" gives
            // "%41", not "A".
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The views point into the caller's text, which must outlive them. Pieces stay encoded, so a "%2F"
// inside a name does not split it; decode after splitting. "/dav//a%20b/" gives "dav" and "a%20b".
std::vector<std::string_view> path_pieces(std::string_view path) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) pieces.push_back(path.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return pieces;
}

} // namespace quillmoor::network::webdav::url
