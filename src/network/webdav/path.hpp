#pragma once

// A WebDAV share's checked settings, and the three names of one remote item:
// the source-relative path ("" for the root, else "/a/b"), the request URL
// and the href a server answers with.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "network/connector/connector.hpp"
#include "network/types/error.hpp"
#include "network/webdav/url.hpp"
#include "persistence/sources/pinned_key.hpp"
#include "support/json.hpp"

namespace quillmoor::network::webdav::path {

// The connector configuration key of the server key pinned at the first
// trusted connection to a self-signed share ("sha256//…").
inline constexpr const char* PINNED_KEY_FIELD = persistence::sources::PINNED_KEY_FIELD;

struct WebDavEndpoint {
    url::Url base; // http or https, no user information, path ending in '/'
    std::string username;
    std::string password;
    // "Trust self-signed certificate": the accepting client, with the pin below.
    bool trust = false;
    std::optional<std::string> pinned_key;
};

// User name and password taken out of a server address, decoded.
struct UrlCredentials {
    std::string username;
    std::string password;
};

struct ResolvedBase {
    url::Url base;
    std::optional<UrlCredentials> credentials;
};

types::Result<WebDavEndpoint> parse_endpoint(const support::json::Json& config, const support::json::Json& secrets);

types::Result<ResolvedBase> resolve_base_url_with_credentials(std::string_view server_url, std::string_view base_path,
                                                              bool allow_insecure);

// The decoded user or password part, or the part as written when the
// decoded bytes are not UTF-8.
std::string extract_credentials(std::string_view encoded);

void ensure_trailing_slash(url::Url& url);

connector::EndpointIdentity endpoint_identity(const support::json::Json& config);

// The request URL of a source-relative path; ".." anywhere is refused.
types::Result<url::Url> build_url(const url::Url& base, std::string_view path, bool trailing_slash);

// "" or "/a/b": empty and "." pieces dropped; ".." refused as in build_url.
types::Result<std::string> canonical_path(std::string_view path);

// Refused: a name with a control or bidirectional formatting character, which no row or local file may carry.
enum class HrefKind { Path, OutsideRoot, Unaddressable, Refused };
struct HrefOutcome {
    HrefKind kind = HrefKind::OutsideRoot;
    std::string path;
};

// The source-relative path an href names. The root's path is compared with
// the href's segment by segment after decoding, so servers that write
// escapes in lower case (Apache) or escape other characters still match.
// A backslash in the href is an ordinary name character, never a separator.
HrefOutcome href_to_path(const url::Url& root, const url::Url& request, std::string_view href);

} // namespace quillmoor::network::webdav::path
