#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include <asio/awaitable.hpp>

#include "http/client.hpp"
#include "network/s3/keys.hpp"
#include "network/s3/sigv4.hpp"
#include "network/s3/xml.hpp"

// Sends the S3 connector's requests, signed, and turns refused answers into
// share errors. Nothing here retries or logs.
namespace quillmoor::network::s3::client {

using types::NetworkError;
using types::Result;

// A local file streamed as the body, with the length its caller measured.
struct FileUpload {
    std::filesystem::path path;
    std::uint64_t length = 0;
};
using Body = std::variant<std::monostate, std::string, FileUpload>;

struct SignedRequest {
    std::string method = "GET";
    std::string key; // full object key; empty for the bucket itself
    sigv4::Pairs query;
    sigv4::Pairs extra_headers; // lower-case names
    std::string payload_hash = std::string(sigv4::EMPTY_SHA256);
    Body body;
    http::BodyTarget target;
    bool decode_content = true;
    // Stops the request at once; it then fails as connector::transfer_cancelled().
    std::stop_token cancel{};
};

// Keeps the key a server presented at a source's first answer, with its
// certificate unchecked, in that source's configuration.
using KeepPin = std::function<asio::awaitable<void>(std::int64_t source_id, std::string pin)>;

// One operation's endpoint with the connector's two HTTP clients; owns nothing.
struct S3Client {
    const http::Client* strict_client = nullptr;
    const http::Client* lenient_client = nullptr;
    const keys::S3Endpoint* endpoint = nullptr;
    const KeepPin* keep_pin = nullptr;

    // The answer whatever its status; only a request that got none is an error.
    // An endpoint that accepts an untrusted certificate must present its
    // pinned key; without one, the first answer's key is kept.
    asio::awaitable<Result<http::Response>> send_signed(SignedRequest request) const;
};

// The request exactly as it goes out (URL, headers with Authorization), at
// a given time: what send_signed sends, for tests and benchmarks.
Result<http::Request> build_signed_request(const keys::S3Endpoint& endpoint, const SignedRequest& request,
                                           std::int64_t unix_seconds);

// A refused answer as a share error: status, region hint and error document.
NetworkError error_from_response(const http::Response& response, std::string_view label);
NetworkError map_s3_error(std::uint16_t status, const std::optional<xml::ErrorDocument>& document,
                          const std::optional<std::string>& region_hint, std::string_view label);

// One ListObjectsV2 page of the bucket.
asio::awaitable<Result<xml::ListBucketPage>> list_page(const S3Client& client, std::string prefix,
                                                       std::optional<std::string> delimiter,
                                                       std::optional<std::string> continuation_token,
                                                       std::uint64_t max_keys);

} // namespace quillmoor::network::s3::client
