/*
 * Turns the stored settings of an S3 share into a checked S3Endpoint and translates between
 * catalogue paths, object keys and request URLs. parse_endpoint runs first, because the URL and
 * key functions rely on what it sets up: an endpoint without a path, the addressing style, and a
 * base prefix that is empty or ends in '/'. A path becomes a key through validate_rel_path and the
 * prefix, and object_url then encodes that key into an address; key_to_path goes the other way for
 * listed keys. endpoint_identity works from the raw settings instead, so that a share with faulty
 * settings still gets an identity.
 */
#include "network/s3/keys.hpp"

#include <fmt/format.h>

#include "support/log.hpp"
#include "support/utf8.hpp"

namespace quillmoor::network::s3::keys {

using support::json::Json;
using types::NetworkError;

namespace {

// A missing key, a value that is not a string and a config that is not an object all read as empty
// text, so callers treat them as a setting left blank.
std::string text_of(const Json& object, const char* key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a real JSON true counts. The text "true" or the number 1 leaves the option off, which
// matters for the options that loosen connection security.
bool flag_of(const Json& object, const char* key) {
    if (!object.is_object()) return false;
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

std::string trimmed(const Json& object, const char* key) {
    return std::string(support::utf8::trim_white_space(text_of(object, key)));
}

// Gives at least one part, and keeps empty ones: "a//b" gives "a", "" and "b", and empty text
// gives one empty part. The callers that refuse empty segments depend on this. The parts are views
// into the text, which must outlive them.
std::vector<std::string_view> split_on(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

std::vector<std::string_view> split_slash(std::string_view text) { return split_on(text, '/'); }

bool has_white_space(std::string_view text) {
    for (unsigned char c : text)
        if (c == ' ' || (c >= '\t' && c <= '\r')) return true;
    // Non-ASCII white space is refused by the bucket-name rules anyway.
    return false;
}

bool looks_like_ipv4(std::string_view name) {
    auto parts = split_slash(name); // no '/' in a checked name: one part
    int dots = 0;
    for (char c : name) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots == 3 && parts.size() == 1;
}

// A host name of DNS labels: letters, digits and inner hyphens, 1 to 63 bytes each.
bool is_dns_name(std::string_view name) {
    for (std::string_view label : split_on(name, '.')) {
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

// Whether "bucket.host" names the bucket, as virtual-hosted addressing needs.
// An address literal or localhost has no such names, and a bucket that is no
// DNS name cannot lead one: the S3 SDKs use path-style addressing for them.
bool takes_bucket_as_label(const EndpointUrl& endpoint, std::string_view bucket) {
    // The host is lower-cased first because the comparisons with "localhost" are exact.
    std::string host = support::utf8::to_lower_utf8(endpoint.host);
    if (host.empty() || host.front() == '[' || looks_like_ipv4(host)) return false;
    if (host == "localhost" || host.ends_with(".localhost")) return false;
    // This is stricter than is_valid_bucket_name: "my-.bucket" is a valid bucket name by that
    // function, but its label "my-" ends in a hyphen, so the bucket is addressed by path.
    return is_dns_name(bucket);
}

// Parses the written endpoint, or builds the AWS one from the region when none is written, then
// puts both through the same checks. On success the scheme is http or https, the host is not empty
// and the path is "/".
Result<EndpointUrl> endpoint_url_of(std::string_view written, std::string_view region, bool allow_insecure) {
    EndpointUrl url;
    if (!written.empty()) {
        auto parsed = parse_endpoint_url(written);
        if (!parsed)
            return std::unexpected(NetworkError::other(fmt::format("Invalid endpoint URL: {}", parsed.error())));
        url = std::move(*parsed);
    } else {
        auto parsed = parse_endpoint_url(fmt::format("https://s3.{}.{}/", region, AWS_DOMAIN));
        if (!parsed) return std::unexpected(NetworkError::other(fmt::format("Invalid region: {}", parsed.error())));
        url = std::move(*parsed);
    }
    if (url.scheme == "http" && !allow_insecure)
        return std::unexpected(NetworkError::other(
            "This endpoint uses an insecure (http://) connection. Enable \"Allow insecure HTTP\" to connect over "
            "cleartext."));
    // An endpoint written without a scheme, such as "minio:9000", ends here, because the parser
    // takes "minio" for the scheme.
    if (url.scheme != "http" && url.scheme != "https")
        return std::unexpected(NetworkError::other(fmt::format("Unsupported endpoint URL scheme: {}", url.scheme)));
    if (url.host.empty()) return std::unexpected(NetworkError::other("Endpoint URL has no host"));
    // object_url replaces the whole path with the bucket and key, so a path written here would be
    // lost without notice if it were accepted.
    if (!url.path.empty() && url.path != "/")
        return std::unexpected(
            NetworkError::other("Endpoint URL must not include a path — use the base prefix field instead"));
    url.path = "/";
    url.user_info.clear();
    return url;
}

} // namespace

bool is_valid_bucket_name(std::string_view b) {
    if (b.size() < 3 || b.size() > 63) return false;
    auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    for (char c : b)
        if (!alnum(c) && c != '.' && c != '-') return false;
    // Reading the first and last character is possible because the length check above has already
    // refused an empty name.
    if (!alnum(b.front()) || !alnum(b.back())) return false;
    if (b.find("..") != std::string_view::npos || looks_like_ipv4(b)) return false;
    for (std::string_view reserved : {"xn--", "sthree-"})
        if (b.starts_with(reserved)) return false;
    for (std::string_view reserved : {"-s3alias", "--ol-s3"})
        if (b.ends_with(reserved)) return false;
    return true;
}

// The bucket names the host or the first path segment of every request, so
// a name S3 would refuse is refused here, before anything is sent, rather
// than reaching some other address of a permissive server.
Result<S3Endpoint> parse_endpoint(const Json& config, const Json& secrets) {
    S3Endpoint ep;
    ep.bucket = trimmed(config, "bucket");
    if (ep.bucket.empty()) return std::unexpected(NetworkError::other("A bucket name is required"));
    if (ep.bucket.find('/') != std::string::npos || has_white_space(ep.bucket) || !is_valid_bucket_name(ep.bucket))
        return std::unexpected(NetworkError::other(fmt::format("Invalid bucket name: {}", ep.bucket)));
    ep.region = trimmed(config, "region");
    // The default has to be set before endpoint_url_of is called, which builds the AWS host from
    // the region.
    if (ep.region.empty()) ep.region = "us-east-1";
    ep.access_key_id = trimmed(config, "access_key_id");
    if (ep.access_key_id.empty()) return std::unexpected(NetworkError::other("An access key ID is required"));
    // The secret is not trimmed, unlike the other credentials field: every byte of it goes into
    // the signing key.
    ep.secret_access_key = text_of(secrets, "secret_access_key");
    bool allow_insecure = flag_of(config, "allow_insecure");
    auto url = endpoint_url_of(trimmed(config, "endpoint_url"), ep.region, allow_insecure);
    if (!url) return std::unexpected(url.error());
    ep.endpoint = std::move(*url);
    // The user can force path-style addressing but cannot force the other style: a host or bucket
    // that does not allow "bucket.host" gets path style even with the switch off. This needs both
    // the bucket and the endpoint, so it follows them.
    ep.path_style = flag_of(config, "path_style") || !takes_bucket_as_label(ep.endpoint, ep.bucket);
    // A TLS wildcard covers a single label: "*.s3.amazonaws.com" matches "photos.s3.amazonaws.com"
    // but not "my.photos.s3.amazonaws.com". Path style keeps the bucket out of the host name, so
    // dotted buckets pass there, as they do over http.
    if (!ep.path_style && ep.bucket.find('.') != std::string::npos && ep.endpoint.scheme == "https") {
        return std::unexpected(NetworkError::other(fmt::format(
            "Bucket \"{}\" contains a dot. Amazon S3 cannot serve a matching TLS certificate for such a bucket over "
            "HTTPS, so Quillmoor cannot connect to it. Use a bucket whose name has no dots.",
            ep.bucket)));
    }
    auto prefix = normalize_prefix(text_of(config, "base_prefix"));
    if (!prefix) return std::unexpected(prefix.error());
    ep.base_prefix = std::move(*prefix);
    ep.allow_untrusted_cert = flag_of(config, "allow_untrusted_cert");
    // A pin still stored in the config is ignored once untrusted certificates are no longer
    // allowed, so ordinary certificate checking is not mixed with an old pin.
    if (std::string pin = text_of(config, PINNED_KEY_FIELD); ep.allow_untrusted_cert && !pin.empty())
        ep.pinned_key = std::move(pin);
    return ep;
}

connector::EndpointIdentity aws_identity(std::string_view bucket, std::string_view prefix,
                                         std::string_view short_prefix) {
    connector::EndpointIdentity id;
    id.canonical = fmt::format("https://{}.s3.{}/{}", bucket, AWS_DOMAIN, prefix);
    id.display =
        short_prefix.empty() ? fmt::format("s3://{}", bucket) : fmt::format("s3://{}/{}", bucket, short_prefix);
    return id;
}

namespace {

// Expects a lower-case host and takes its own copy, as it cuts off a leading bucket label. For
// bucket "photos", "photos.s3.eu-west-1.amazonaws.com" becomes "s3.eu-west-1.amazonaws.com", whose
// first label "s3" marks it as S3. The older form "s3-eu-west-1.amazonaws.com" matches through the
// "s3-" test.
bool is_aws_host(std::string host, std::string_view bucket) {
    std::string lowered_bucket = support::utf8::to_lower_utf8(bucket);
    if (!lowered_bucket.empty() && host.starts_with(lowered_bucket + ".")) host.erase(0, lowered_bucket.size() + 1);
    // The leading dot keeps out a host that merely ends in the same letters, such as
    // "notamazonaws.com".
    std::string suffix = fmt::format(".{}", AWS_DOMAIN);
    if (!host.ends_with(suffix)) return false;
    std::string first = host.substr(0, host.find('.'));
    return first == "s3" || first.starts_with("s3-");
}

} // namespace

connector::EndpointIdentity endpoint_identity(const Json& config) {
    std::string bucket = trimmed(config, "bucket");
    std::string written = trimmed(config, "endpoint_url");
    std::string raw_prefix = text_of(config, "base_prefix");
    auto normalized = normalize_prefix(raw_prefix);
    // A prefix containing ".." cannot be normalised; its raw text is used, so the share still has
    // an identity.
    std::string prefix = normalized ? *normalized : raw_prefix;
    std::string short_prefix = prefix;
    while (short_prefix.ends_with('/')) short_prefix.pop_back();
    if (written.empty()) return aws_identity(bucket, prefix, short_prefix);
    auto url = parse_endpoint_url(written);
    // With no usable host, the identity rests on the text as written. The NUL marks where that
    // text ends and the bucket begins, so the two do not run together in the canonical form.
    if (!url || url->host.empty())
        return {fmt::format("{}{}{}/{}", written, '\0', bucket, prefix), fmt::format("{}/{}", written, bucket)};
    std::string host = support::utf8::to_lower_utf8(url->host);
    // An AWS endpoint written out by hand gets the same identity as one left blank, so both
    // spellings of a share compare equal.
    if (is_aws_host(host, bucket)) return aws_identity(bucket, prefix, short_prefix);
    std::optional<unsigned> port = url->port ? url->port : default_port(url->scheme);
    std::string port_text = port ? std::to_string(*port) : "";
    std::string display_host = url->port ? fmt::format("{}:{}", host, *url->port) : host;
    connector::EndpointIdentity id;
    id.canonical = fmt::format("{}://{}:{}/{}/{}", url->scheme, host, port_text, bucket, prefix);
    id.display = short_prefix.empty() ? fmt::format("{}/{}", display_host, bucket)
                                      : fmt::format("{}/{}/{}", display_host, bucket, short_prefix);
    return id;
}

// Signature Version 4 wants exactly this set of unreserved characters and upper-case hex digits.
// Work is done byte by byte, so "é" in UTF-8 becomes "%C3%A9" and a space "%20", never '+'. A '/'
// is encoded as well, which is why keys go through encode_key.
std::string encode_segment(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~';
        if (keep) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 15]);
        }
    }
    return out;
}

std::string encode_key(std::string_view key) {
    std::string out;
    bool first = true;
    for (std::string_view segment : split_slash(key)) {
        if (!first) out.push_back('/');
        out += encode_segment(segment);
        first = false;
    }
    return out;
}

// For key "a b.jpg" in bucket "photos", path style gives "/photos/a%20b.jpg" on the endpoint's
// host, and virtual-hosted style gives "/a%20b.jpg" on "photos." plus that host. The endpoint
// itself is copied, not changed.
Result<EndpointUrl> object_url(const S3Endpoint& ep, std::string_view key) {
    EndpointUrl url = ep.endpoint;
    std::string encoded = encode_key(key);
    if (ep.path_style) {
        url.path = encoded.empty() ? fmt::format("/{}", encode_segment(ep.bucket))
                                   : fmt::format("/{}/{}", encode_segment(ep.bucket), encoded);
        return url;
    }
    if (url.host.empty()) return std::unexpected(NetworkError::other("Endpoint URL has no host"));
    std::string host = fmt::format("{}.{}", ep.bucket, url.host);
    // The joined name is checked again because an S3Endpoint can be filled in without
    // parse_endpoint, and an IPv6 literal cannot take a label in front.
    if (url.host.front() == '[' || !is_valid_host(host))
        return std::unexpected(
            NetworkError::other(fmt::format("Cannot build virtual-hosted URL: invalid host {}", host)));
    url.host = std::move(host);
    url.path = "/" + encoded;
    return url;
}

// Brings different spellings to one form: "/photos//./2024" becomes "photos/2024/", and "/"
// becomes empty. The closing slash lets callers append a relative path directly, and stops the
// prefix "photos/" from matching keys under "photos2/".
Result<std::string> normalize_prefix(std::string_view prefix) {
    std::string out;
    for (std::string_view segment : split_slash(prefix)) {
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") return std::unexpected(NetworkError::other("The base prefix must not contain '..'"));
        out += segment;
        out.push_back('/');
    }
    return out;
}

Result<std::string> validate_rel_path(std::string_view path) {
    std::string_view rest = path;
    while (rest.starts_with('/')) rest.remove_prefix(1);
    // The root, written as "" or "/", passes and gives an empty result; any other path must not
    // end in a slash, so "/a/" is refused.
    if (!rest.empty() && path.ends_with('/'))
        return std::unexpected(NetworkError::other(fmt::format("Invalid path (trailing slash): {}", path)));
    if (rest.empty()) return std::string();
    for (std::string_view segment : split_slash(rest)) {
        if (segment == "." || segment == "..")
            return std::unexpected(NetworkError::other(fmt::format("Invalid path (contains '{}'): {}", segment, path)));
        if (segment.empty())
            return std::unexpected(NetworkError::other(fmt::format("Invalid path (empty segment): {}", path)));
    }
    return std::string(rest);
}

Result<std::string> path_to_key(const S3Endpoint& ep, std::string_view path) {
    auto rel = validate_rel_path(path);
    if (!rel) return std::unexpected(rel.error());
    // The root would give the bare base prefix, or an empty key, which object_url takes as the
    // address of the bucket.
    if (rel->empty()) return std::unexpected(NetworkError::other("The source root has no object key"));
    return ep.base_prefix + *rel;
}

// A folder is represented by an object whose key ends in '/': with base prefix "photos/", the path
// "/2024" gives "photos/2024/". The root is refused, as in path_to_key.
Result<std::string> folder_marker_key(const S3Endpoint& ep, std::string_view path) {
    auto key = path_to_key(ep, path);
    if (!key) return std::unexpected(key.error());
    return *key + "/";
}

// Unlike path_to_key this accepts the root, which lists the whole base prefix. The added slash
// keeps a listing of "/a" from also returning keys such as "ab.txt".
Result<std::string> folder_listing_prefix(const S3Endpoint& ep, std::string_view path) {
    auto rel = validate_rel_path(path);
    if (!rel) return std::unexpected(rel.error());
    return rel->empty() ? ep.base_prefix : ep.base_prefix + *rel + "/";
}

bool is_addressable_key(std::string_view key) {
    // One closing slash is taken off first, so that the folder marker "a/b/" is accepted while
    // "a//" still has an empty segment and is refused.
    for (std::string_view segment : split_slash(key.ends_with('/') ? key.substr(0, key.size() - 1) : key))
        if (segment.empty() || segment == "." || segment == "..") return false;
    return !key.empty();
}

std::optional<KeyPath> key_to_path(const S3Endpoint& ep, std::string_view key) {
    if (!key.starts_with(ep.base_prefix)) return std::nullopt;
    // The base prefix itself ends in '/', so the size test is needed: without it the prefix's own
    // key would count as a folder, and the suffix would be removed from an empty view.
    bool folder = key.size() > ep.base_prefix.size() && key.ends_with('/');
    std::string_view rel = key.substr(ep.base_prefix.size());
    if (folder) rel.remove_suffix(1);
    if (rel.empty()) return std::nullopt;
    // validate_rel_path refuses these segments, so such a key would give a path that could never
    // be turned back into it.
    for (std::string_view segment : split_slash(rel))
        if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    return KeyPath{fmt::format("/{}", rel), folder};
}

std::vector<std::string> path_folder_chain(std::string_view path) {
    std::vector<std::string> chain;
    // Starting at 1 skips the leading slash, so the root is not in the chain; neither is the path
    // itself.
    for (std::size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/') chain.emplace_back(path.substr(0, i));
    return chain;
}

// S3 can hold both the keys "a" and "a/b", which would make "/a" a file and a folder at once in
// the catalogue. The folder wins, as its contents would otherwise have no parent. The order of the
// remaining entries is kept.
std::vector<connector::RemoteEntry> drop_folder_collisions(std::vector<connector::RemoteEntry> files,
                                                           const std::set<std::string>& folders) {
    std::vector<connector::RemoteEntry> kept;
    kept.reserve(files.size());
    for (auto& entry : files) {
        if (folders.contains(entry.path)) {
            support::log::get("quillmoor_lib::network::s3")
                ->warn("s3 list: object and folder collide at '{}' — showing the folder", entry.path);
            continue;
        }
        kept.push_back(std::move(entry));
    }
    return kept;
}

} // namespace quillmoor::network::s3::keys
