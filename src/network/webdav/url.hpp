#pragma once

// The small part of URL handling the WebDAV connector needs: parsing a
// server address, adding literal path segments and reading hrefs back.
// Scheme and host are lower-cased, a default port is dropped, and path
// characters outside the URL path set are percent-encoded.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::network::webdav::url {

struct Url {
    std::string scheme;
    std::string user;             // still percent-encoded
    std::string password;         // still percent-encoded
    std::string host;             // lower case; an IPv6 host keeps its brackets
    std::optional<unsigned> port; // absent when it is the scheme's default
    std::string path = "/";       // percent-encoded, begins with '/'
    std::string query;            // with its '?', or empty
    std::string fragment;         // with its '#', or empty

    unsigned effective_port() const;
    // scheme://host[:port]path[query][fragment], without user information.
    std::string serialize() const;
    bool same_origin(const Url& other) const {
        return scheme == other.scheme && host == other.host && effective_port() == other.effective_port();
    }
};

// An absolute URL, or the reason it is not one. Schemes other than http and
// https are read no further than the scheme.
std::optional<Url> parse_absolute(std::string_view text, std::string* reason = nullptr);

// `reference` (absolute, scheme-relative, path-absolute or relative) read against `base`.
std::optional<Url> resolve(const Url& base, std::string_view reference);

// One path segment taken literally: '%', '/' and '\' are encoded too.
std::string encode_segment(std::string_view segment);

// Every "%XY" with two hex digits becomes that byte; everything else stays.
std::string percent_decode(std::string_view text);

// The non-empty pieces of an encoded path.
std::vector<std::string_view> path_pieces(std::string_view path);

} // namespace quillmoor::network::webdav::url
