#pragma once

// What the Dropbox and Graph clients share: their HTTP client, the bearer
// header and the hosts it may go to, the Retry-After rule, error bodies as
// text, and downloads streamed into the private temporary folder.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "cloud/cloud_error.hpp"
#include "cloud/download_place.hpp"
#include "http/client.hpp"

namespace quillmoor::cloud::api {

inline constexpr std::chrono::seconds CONNECT_TIMEOUT{10};
inline constexpr std::chrono::seconds REQUEST_TIMEOUT{60};
inline constexpr std::chrono::seconds CONTENT_TIMEOUT{300};

// A client with a 10 s connect limit and the transport's defaults; a client
// that cannot be built stops the task ("Failed to build HTTP client").
http::Client build_client(std::chrono::milliseconds connect_timeout = CONNECT_TIMEOUT);

// Seconds from a Retry-After value: printable ASCII, an optional "+", then
// decimal digits within 64 bits. Any other form (a date, spaces, a sign,
// an overflow, nothing) gives none.
std::optional<std::uint64_t> retry_after_seconds(std::optional<std::string_view> value);

// The body of an answer as text, invalid UTF-8 replaced.
std::string body_text(const http::Response& response);

// The message a failed answer is shown with: the provider's own summary
// cut to its first line (at most 200 bytes, at a character boundary), or,
// when the provider gave none (an HTML page, an empty body), the status in
// words. The body itself is for the log only.
std::string provider_message(long status, std::optional<std::string_view> summary);

// The status of a failed answer in words ("Not Found").
std::string status_in_words(long status);

// Logs the body of a failed answer at warning level, cut to 2,000 bytes.
void log_error_body(const char* logger, std::string_view provider, const http::Response& response);

// Whether a bearer token may go to `url`: an https address (or any address
// in the test mode) on the origin of `base`, the address the client was
// built for. Links a provider hands back must pass this before they are
// requested.
bool token_may_go_to(std::string_view url, std::string_view base);

// The refusal of a link that fails token_may_go_to.
types::CloudError foreign_link(std::string_view url);

// "Authorization: Bearer <token>".
http::Header bearer(const std::string& access_token);

// A transport failure as CloudError::Network with the client's text; an
// answer past the size limit is a final CloudError::Api (status 0).
types::CloudError network_error(const http::TransportError& error);

using ErrorMapping = std::function<types::CloudError(const http::Response&)>;

// What a downloaded body is measured against: the file's size as the
// provider's answer declares it (Dropbox-API-Result; none when the answer
// declares none) and, failing that, as the listing gave it (0 or none: not
// known). A Content-Length is checked besides, whenever there is one.
struct DownloadSize {
    std::function<std::optional<std::uint64_t>(const http::Response&)> declared;
    std::optional<std::uint64_t> listed;
    std::string_view provider; // "Dropbox", in the error's words
};

// Sends `request` and streams a 2xx body into a new file of the private
// temporary folder, "quillmoor_cloud_<random>_<name>" (or at the exact path
// the place gives), created exclusively
// and never through a link, so nothing of another download or another user
// is replaced or read. A non-2xx answer goes through `on_error`; a body of
// another size than `size` expects fails (a short answer or a sign-in page
// in place of the file). On any failure the file is removed. Gives the file's path.
asio::awaitable<types::Result<std::string>> download_to_private_temp(const http::Client& client, http::Request request,
                                                                     DownloadPlace name, ErrorMapping on_error,
                                                                     DownloadSize size);

// Every byte of `text` but A-Z a-z 0-9 - . _ ~ percent-encoded.
std::string encode_component(std::string_view text);

} // namespace quillmoor::cloud::api
