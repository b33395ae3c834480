#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "http/tls_pin.hpp"
#include "network/connector/connector.hpp"
#include "network/s3/endpoint_url.hpp"
#include "network/types/error.hpp"
#include "persistence/sources/pinned_key.hpp"
#include "support/json.hpp"

// The settings of an S3 share turned into a checked endpoint, its identity,
// request addresses, and the mapping between catalogue paths and object keys.
// Pure computations: no request, no file, no lock.
namespace quillmoor::network::s3::keys {

using types::Result;

// The checked settings of one share, rebuilt at the start of every operation.
struct S3Endpoint {
    EndpointUrl endpoint; // path "/", no user information
    std::string bucket;
    std::string region;
    std::string base_prefix; // empty, or segments joined by '/' with one '/' at the end
    std::string access_key_id;
    std::string secret_access_key;
    bool path_style = false;
    bool allow_untrusted_cert = false;
    // With allow_untrusted_cert: the key the server must present
    // ("sha256//…", config PINNED_KEY_FIELD), none until the first answer.
    std::optional<std::string> pinned_key;
    // The source whose configuration keeps the first key seen (none while a
    // share is tested before it is added), and whether this operation kept it.
    std::optional<std::int64_t> source_id;
    std::shared_ptr<std::atomic<bool>> pin_kept = std::make_shared<std::atomic<bool>>(false);
    // ConnectionContext::server_key: the key held while none is pinned.
    std::shared_ptr<http::PinLatch> server_key = std::make_shared<http::PinLatch>();
    // A connection test makes its own connections, never another source's pooled ones.
    bool fresh_connections = false;
    // ConnectionContext::stop_requests: applies to every request without a stop of its own.
    std::stop_token stop_requests;
};

// The connector configuration key of the server key pinned at the first
// answer of a source that accepts an untrusted certificate.
inline constexpr const char* PINNED_KEY_FIELD = persistence::sources::PINNED_KEY_FIELD;

// The domain under which AWS serves S3.
inline constexpr std::string_view AWS_DOMAIN = "amazonaws.com";

// Reads and checks the configuration and secrets objects.
Result<S3Endpoint> parse_endpoint(const support::json::Json& config, const support::json::Json& secrets);

// Whether a name follows the S3 bucket-naming rules (3 to 63 characters of
// lower-case letters, digits, '.' and '-', letters or digits at both ends,
// no "..", not an IPv4 address, none of the reserved prefixes and suffixes).
bool is_valid_bucket_name(std::string_view bucket);

// The canonical identity and display text of a share; checks nothing.
connector::EndpointIdentity endpoint_identity(const support::json::Json& config);
connector::EndpointIdentity aws_identity(std::string_view bucket, std::string_view prefix,
                                         std::string_view short_prefix);

// The request URL of an object key (not encoded; the empty key addresses the bucket).
Result<EndpointUrl> object_url(const S3Endpoint& endpoint, std::string_view key);

// Every byte but A-Z, a-z, 0-9, '-', '.', '_' and '~' as "%XX".
std::string encode_segment(std::string_view text);
// encode_segment of each '/'-separated segment, the slashes kept.
std::string encode_key(std::string_view key);

Result<std::string> normalize_prefix(std::string_view prefix);
// The path without its leading slashes; refuses a trailing slash and empty, "." or ".." segments.
Result<std::string> validate_rel_path(std::string_view path);

Result<std::string> path_to_key(const S3Endpoint& endpoint, std::string_view path);
Result<std::string> folder_marker_key(const S3Endpoint& endpoint, std::string_view path);
Result<std::string> folder_listing_prefix(const S3Endpoint& endpoint, std::string_view path);

struct KeyPath {
    std::string path; // "/" followed by the key without the base prefix and its trailing '/'
    bool is_folder = false;
};
// Nothing for keys outside the base prefix, the prefix itself and keys with an empty, "." or ".." segment.
std::optional<KeyPath> key_to_path(const S3Endpoint& endpoint, std::string_view key);

// Whether a key found under a prefix may be named in a request: none of its
// segments is empty, "." or "..", so that no client or server normalising
// the path can turn it into another object's address.
bool is_addressable_key(std::string_view key);

// The ancestor folders of a path: /a/b/c gives /a and /a/b.
std::vector<std::string> path_folder_chain(std::string_view path);

// The file entries whose paths are not folders of the same listing; each
// dropped one is logged.
std::vector<connector::RemoteEntry> drop_folder_collisions(std::vector<connector::RemoteEntry> files,
                                                           const std::set<std::string>& folders);

} // namespace quillmoor::network::s3::keys
