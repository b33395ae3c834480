#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "http/tls_pin.hpp"

// One HTTP request as a caller describes it to the client.
namespace quillmoor::http {

struct Header {
    std::string name;
    std::string value;
};

// Which redirects a request follows. Credentials and an Authorization header
// never go to another origin (scheme, host and port), whatever the policy.
enum class RedirectPolicy {
    None,       // a 3xx answer is handed back as it is
    SameOrigin, // followed within the origin; one to another origin fails
    Follow,     // followed anywhere, at most MAX_REDIRECTS in a row
};

inline constexpr int MAX_REDIRECTS = 10;

// A body read from an open file with positioned reads, so the caller's file
// offset is left alone and a redirect can send it again. The descriptor must
// stay open until the request completes.
struct FileBody {
    int fd = -1;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// No body, bytes in memory, or part of a file. Every body goes with a
// Content-Length, never chunked, and without "Expect: 100-continue".
using RequestBody = std::variant<std::monostate, std::string, FileBody>;

// Where the answer's body goes.
// CollectBody: into Response::body; past `limit` bytes the request fails.
struct CollectBody {
    std::size_t limit = 64 * 1024 * 1024;
};
// A collected body of announced length is held in a buffer with at least
// this much room past its end, so that a parser which reads past the end
// (simdjson) can read it where it lies rather than in a copy.
inline constexpr std::size_t COLLECT_PADDING = 64;
// A chunk sink: called with each piece of the body as it arrives, on the
// transfer thread, so it must be quick and must not wait on the runtime;
// false stops the transfer (it then fails as cancelled).
using ChunkSink = std::function<bool(std::string_view)>;
// FileSink: written to the descriptor at its current offset as it arrives.
struct FileSink {
    int fd = -1;
    std::string folder; // where the file is, named when its disk is full
};
using BodyTarget = std::variant<CollectBody, ChunkSink, FileSink>;

// Bytes moved so far; a total is 0 while unknown.
struct Progress {
    std::uint64_t uploaded = 0;
    std::uint64_t upload_total = 0;
    std::uint64_t downloaded = 0;
    std::uint64_t download_total = 0;
};

// HTTP Basic credentials, sent only to the request's own origin.
struct BasicCredentials {
    std::string user;
    std::string password;
};

struct Request {
    std::string method = "GET";
    std::string url; // http or https, without user information
    std::vector<Header> headers;
    RequestBody body;
    // A sink or file target receives only the body of a 2xx answer; any
    // other answer's body is kept in Response::body (its first ERROR_BODY_LIMIT
    // bytes) so that callers can read the server's error document.
    BodyTarget target;
    std::optional<BasicCredentials> credentials;
    // The client's policy when empty.
    std::optional<RedirectPolicy> redirects;
    // The expected pin of the server (see tls_pin.hpp); a different key fails
    // the request as a certificate error before anything is sent.
    std::optional<std::string> expected_pin;
    // Without expected_pin: the first answer's key is latched here, and every
    // request sharing the latch must present it (see PinLatch).
    std::shared_ptr<PinLatch> session_pin;
    // A connection of its own: no pooled one is taken (curl would take one
    // made for another caller with the same TLS settings, without a
    // handshake), and this one is closed afterwards rather than pooled.
    bool fresh_connection = false;
    // Sends the path exactly as given ("/a/../b" and "%2F" untouched), as a
    // signature over it requires.
    bool path_as_is = false;
    // Offers gzip and decodes it. Off for downloads that must keep the stored
    // bytes even when the object carries a Content-Encoding.
    bool decode_content = true;
    // No limit on the whole exchange unless one is asked for here.
    std::optional<std::chrono::milliseconds> total_timeout;
    // Called on the transfer thread whenever the counts change.
    std::function<void(const Progress&)> progress;
    // Stops the transfer at once, from any thread; it then fails as cancelled.
    std::stop_token cancel;
};

inline constexpr std::size_t ERROR_BODY_LIMIT = 1024 * 1024;

} // namespace quillmoor::http
