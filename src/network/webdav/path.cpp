/*
 * Turns connection settings into a base URL, joins paths onto it, and maps the hrefs of a server's
 * answers back to paths below the root. build_url encodes names into URL segments and href_to_path
 * decodes them again, so the two must agree on what a name is. parse_endpoint and
 * endpoint_identity both go through resolve_base_url_with_credentials, which leaves a base that
 * ends in '/' and carries no user or password.
 */
#include "network/webdav/path.hpp"

#include <fmt/format.h>

#include "support/log.hpp"
#include "support/utf8.hpp"

namespace quillmoor::network::webdav::path {

namespace {

using types::NetworkError;
using Json = support::json::Json;

// A missing key, a value of another type and a config that is not an object all read as empty
// text, so callers treat them like a field left blank.
std::string text_of(const Json& object, const char* key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a JSON true counts; the text "true" or the number 1 leaves the option off.
bool flag_of(const Json& object, const char* key) {
    if (!object.is_object()) return false;
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// Drops one trailing empty segment (the effect of a trailing '/').
void pop_empty_segment(url::Url& u) {
    if (u.path.size() > 1 && u.path.back() == '/')
        u.path.pop_back();
    else if (u.path == "/")
        u.path.clear();
}

void push_segment(url::Url& u, std::string_view piece) {
    // Dot segments are dropped, since URL resolution would read them as steps through the tree and
    // not as names.
    if (piece == "." || piece == "..") return;
    if (u.path.empty() || u.path.back() != '/') u.path += '/';
    u.path += url::encode_segment(piece);
}

std::string decode_piece(std::string_view piece) {
    std::string decoded = url::percent_decode(piece);
    // Bytes that are not valid UTF-8 once decoded keep their escaped form: "%C3%A9" becomes "é",
    // but "%FF" stays "%FF".
    return support::utf8::is_valid_utf8(decoded) ? decoded : std::string(piece);
}

// URL resolution reads '\\' as '/' (as browsers do); in a WebDAV href it
// is part of a name, so it goes in escaped.
std::string escape_backslashes(std::string_view href) {
    std::string out;
    out.reserve(href.size());
    for (char c : href) {
        if (c == '\\')
            out += "%5C";
        else
            out.push_back(c);
    }
    return out;
}

} // namespace

std::string extract_credentials(std::string_view encoded) { return decode_piece(encoded); }

void ensure_trailing_slash(url::Url& u) {
    if (u.path.empty() || u.path.back() != '/') u.path += '/';
}

// Checks the server URL, appends the base path and moves any credentials out of the URL. The http
// check comes first so that this case gets its own message; schemes other than http and https are
// refused whatever `allow_insecure` says.
types::Result<ResolvedBase> resolve_base_url_with_credentials(std::string_view server_url, std::string_view base_path,
                                                              bool allow_insecure) {
    std::string_view trimmed = support::utf8::trim_white_space(server_url);
    if (trimmed.empty()) return std::unexpected(NetworkError::other("A WebDAV server URL is required"));
    std::string reason;
    auto parsed = url::parse_absolute(trimmed, &reason);
    if (!parsed) return std::unexpected(NetworkError::other("Invalid WebDAV server URL: " + reason));
    if (parsed->scheme == "http" && !allow_insecure)
        return std::unexpected(NetworkError::other(
            "This WebDAV server uses an insecure (http://) connection. Enable \"Allow insecure HTTP\" to connect "
            "over cleartext."));
    if (parsed->scheme != "http" && parsed->scheme != "https")
        return std::unexpected(NetworkError::other("Unsupported WebDAV URL scheme: " + parsed->scheme));
    ResolvedBase resolved{*parsed, std::nullopt};
    url::Url& u = resolved.base;
    if (!support::utf8::trim_white_space(base_path).empty()) {
        pop_empty_segment(u);
        std::size_t start = 0;
        // Empty pieces and "." are skipped here, and push_segment drops "..". A server path
        // "/dav/" with the base path "a//b" grows to "/dav/a", then "/dav/a/b", and gets its final
        // slash below.
        while (start <= base_path.size()) {
            std::size_t slash = base_path.find('/', start);
            std::string_view piece = base_path.substr(start, slash == std::string_view::npos ? slash : slash - start);
            if (!piece.empty() && piece != ".") push_segment(u, piece);
            if (slash == std::string_view::npos) break;
            start = slash + 1;
        }
        if (u.path.empty()) u.path = "/";
    }
    if (!u.user.empty() || !u.password.empty()) {
        // Decoded and copied out before the URL's fields are cleared, so that the URLs build_url
        // derives from this base do not carry them.
        resolved.credentials = UrlCredentials{extract_credentials(u.user), extract_credentials(u.password)};
        u.user.clear();
        u.password.clear();
    }
    ensure_trailing_slash(u);
    return resolved;
}

types::Result<WebDavEndpoint> parse_endpoint(const Json& config, const Json& secrets) {
    auto resolved = resolve_base_url_with_credentials(text_of(config, "server_url"), text_of(config, "base_path"),
                                                      flag_of(config, "allow_insecure"));
    if (!resolved) return std::unexpected(resolved.error());
    WebDavEndpoint endpoint;
    endpoint.base = resolved->base;
    endpoint.username = text_of(config, "username");
    endpoint.password = text_of(secrets, "password");
    if (resolved->credentials) {
        // The settings win over the URL, each field by itself: a configured username can go with
        // the password from the URL.
        if (endpoint.username.empty()) endpoint.username = resolved->credentials->username;
        if (endpoint.password.empty()) endpoint.password = resolved->credentials->password;
    }
    endpoint.trust = flag_of(config, "allow_untrusted_cert");
    // A blank field leaves the pin unset, not set to empty text.
    if (std::string pin = text_of(config, PINNED_KEY_FIELD); !pin.empty()) endpoint.pinned_key = pin;
    return endpoint;
}

connector::EndpointIdentity endpoint_identity(const Json& config) {
    const std::string server_url = text_of(config, "server_url");
    const std::string username = text_of(config, "username");
    // Insecure HTTP is allowed here because nothing is connected to; the identity must not depend
    // on that option.
    auto resolved = resolve_base_url_with_credentials(server_url, text_of(config, "base_path"), true);
    // A URL that does not parse still gets an identity, made from its raw text and the username.
    if (!resolved) return {server_url + std::string(1, '\0') + username, server_url};
    std::string user = username;
    if (user.empty() && resolved->credentials) user = resolved->credentials->username;
    const url::Url& u = resolved->base;
    // The zero byte marks where the path ends and the user begins. The password is no part of it,
    // so changing the password keeps the identity.
    std::string identity =
        fmt::format("{}://{}:{}{}", u.scheme, u.host, u.effective_port(), u.path) + std::string(1, '\0') + user;
    // Trailing slashes are left out of the shown name: port 8443 with the path "/dav/" ends in
    // ":8443/dav", and a bare "/" adds nothing.
    std::string shown = u.path;
    while (!shown.empty() && shown.back() == '/') shown.pop_back();
    // Two servers on one host differ only by their ports, and so must their names.
    std::string origin = u.port ? fmt::format("{}:{}", u.host, *u.port) : u.host;
    return {identity, origin + shown};
}

// Puts one '/' before each piece it keeps, so "a/./b" becomes "/a/b". A ".." is refused and not
// folded away, so an escaping path fails before it is used.
types::Result<std::string> canonical_path(std::string_view path) {
    std::string canonical;
    for (auto piece : url::path_pieces(path)) {
        if (piece == "..")
            return std::unexpected(NetworkError::other(
                fmt::format("Refusing to operate on a path that escapes the source root: {}", path)));
        if (piece == ".") continue;
        canonical += '/';
        canonical += piece;
    }
    return canonical;
}

types::Result<url::Url> build_url(const url::Url& base, std::string_view path, bool trailing_slash) {
    // Checked before building, because push_segment would drop ".." silently: "a/../b" would then
    // address "a/b", a different entry.
    for (auto piece : url::path_pieces(path))
        if (piece == "..")
            return std::unexpected(NetworkError::other(
                fmt::format("Refusing to operate on a path that escapes the source root: {}", path)));
    url::Url u = base;
    u.query.clear();
    u.fragment.clear();
    // The base ends in '/'; that slash goes first, so the result ends in one only when the caller
    // asks for it or the path is the bare root.
    pop_empty_segment(u);
    for (auto piece : url::path_pieces(path)) push_segment(u, piece);
    if (u.path.empty()) u.path = "/";
    if (trailing_slash) ensure_trailing_slash(u);
    return u;
}

// Gives the decoded path below `root`, or the reason there is none. The href is resolved against
// the request's URL, so relative ones work too. With the root "/dav/", "/dav/a%20b/c" gives "/a
// b/c", and the root itself gives an empty path.
HrefOutcome href_to_path(const url::Url& root, const url::Url& request, std::string_view href) {
    std::string_view trimmed = support::utf8::trim_white_space(href);
    auto resolved = url::resolve(request, escape_backslashes(trimmed));
    if (!resolved || !resolved->same_origin(root) || (resolved->scheme != root.scheme))
        return {HrefKind::OutsideRoot, {}};
    // The root's path ends in '/': an href equal to it without that slash is outside.
    const std::string& root_path = root.path;
    if (resolved->path.size() + 1 == root_path.size() && root_path.starts_with(resolved->path))
        return {HrefKind::OutsideRoot, {}};
    auto root_pieces = url::path_pieces(root_path);
    auto pieces = url::path_pieces(resolved->path);
    if (pieces.size() < root_pieces.size()) return {HrefKind::OutsideRoot, {}};
    // Compared piece by piece, so "/dav2/x" does not pass as lying below "/dav/", and decoded, so
    // that "%7E" and "~" count as equal.
    for (std::size_t i = 0; i < root_pieces.size(); ++i)
        if (url::percent_decode(root_pieces[i]) != url::percent_decode(pieces[i])) return {HrefKind::OutsideRoot, {}};
    std::string result;
    for (std::size_t i = root_pieces.size(); i < pieces.size(); ++i) {
        // Decoded only after the split, so an escaped slash stays inside its piece and can be
        // noticed below. One bad piece, even a parent folder's, rejects the whole href.
        std::string name = decode_piece(pieces[i]);
        if (support::utf8::is_refused_remote_name(name)) {
            support::log::get("quillmoor_lib::network::webdav")
                ->warn("webdav: skipping entry whose name holds a control or bidirectional formatting character "
                       "(href {:?})",
                       std::string(trimmed));
            return {HrefKind::Refused, {}};
        }
        // "a%2Fb" decodes to "a/b", which would read as two levels. The dot names cannot be
        // addressed either, as build_url refuses ".." and drops ".".
        if (name.find('/') != std::string::npos || name == "." || name == "..") {
            support::log::get("quillmoor_lib::network::webdav")
                ->warn("webdav: skipping entry whose name contains a literal '/' and cannot be addressed "
                       "unambiguously (href {:?})",
                       std::string(trimmed));
            return {HrefKind::Unaddressable, {}};
        }
        result += '/';
        result += name;
    }
    return {HrefKind::Path, result};
}

} // namespace quillmoor::network::webdav::path
