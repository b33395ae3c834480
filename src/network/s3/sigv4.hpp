#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// AWS Signature Version 4 for S3 ("AWS4-HMAC-SHA256", service "s3"), as
// pure functions over texts. The secret is only ever HMAC key material.
namespace quillmoor::network::s3::sigv4 {

using Digest = std::array<unsigned char, 32>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// The SHA-256 of the empty string, the payload hash of a request without a body.
inline constexpr std::string_view EMPTY_SHA256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// The payload hash of a body sent unsigned, which S3 accepts in place of its
// SHA-256: over TLS the body is protected on the way, and not reading a large
// file twice (once to hash it, once to send it) saves about a second a gigabyte.
inline constexpr std::string_view UNSIGNED_PAYLOAD = "UNSIGNED-PAYLOAD";

Digest sha256(std::string_view data);
std::string sha256_hex(std::string_view data);
std::string to_hex(const Digest& digest);
// RFC 2104 with SHA-256: a key longer than 64 bytes is hashed first.
Digest hmac_sha256(std::string_view key, std::string_view data);

// Incremental SHA-256 for file bodies.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::string_view data);
    Digest finish();

private:
    void* m_ctx;
};

// Proleptic Gregorian; a day past the month's end or a second of 60 carries over.
std::int64_t unix_from_civil(std::int64_t year, std::uint32_t month, std::uint32_t day, std::uint32_t hour,
                             std::uint32_t minute, std::uint32_t second);

struct AmzDate {
    std::string amz_date;   // "20240229T120000Z"
    std::string short_date; // "20240229"
};
AmzDate amz_date_from_unix(std::int64_t seconds);

// Names and values encoded, sorted by name then value, joined "n=v&n=v".
std::string canonical_query_string(const Pairs& pairs);

struct SigningInput {
    std::string_view method;
    std::string_view canonical_uri;   // the URL's path as sent
    std::string_view canonical_query; // the URL's query as sent
    const Pairs& headers;             // lower-case names, trimmed values; all signed
    std::string_view payload_hash;
    std::string_view amz_date;
    std::string_view region;
    std::string_view access_key_id;
    std::string_view secret_access_key;
};

// The value of the "Authorization" header.
std::string authorization_header(const SigningInput& input);

} // namespace quillmoor::network::s3::sigv4
