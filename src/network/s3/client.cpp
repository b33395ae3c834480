/*
 * Turns a described S3 request into a signed HTTP request, sends it and maps failures to network
 * error kinds. send_signed builds and signs through build_signed_request, attaches an upload's
 * file, chooses how the server's certificate is checked and answers whatever response arrives,
 * error statuses included. Its caller must therefore test the status, as list_page does, and pass
 * a bad response to error_from_response. That function reads the error document and the region
 * header, and map_s3_error decides by the S3 code first and by the HTTP status second.
 */
#include "network/s3/client.hpp"

#include <chrono>

#include <fmt/format.h>

#include "network/connector/connector.hpp"
#include "network/transport/map_transport_error.hpp"
#include "network/transport/retry_after.hpp"
#include "platform/file_io.hpp"
#include "support/error.hpp"

namespace quillmoor::network::s3::client {

namespace {

std::int64_t now_unix_seconds() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 counts as 0, so the date code is not given a negative time.
    return seconds < 0 ? 0 : seconds;
}

// Guards the region hint, which ends up inside an error sentence. A header with control or
// non-ASCII bytes only loses the hint; the error itself is still mapped. Empty text passes.
bool is_visible_ascii_or_tab(std::string_view text) {
    for (unsigned char c : text)
        if (!(c == '\t' || (c >= 0x20 && c < 0x7f))) return false;
    return true;
}

std::string region_sentence(const std::optional<std::string>& hint, const std::string& base) {
    if (hint)
        return fmt::format("The bucket is in region \"{}\" — update the Region field and try again. ({})", *hint, base);
    return fmt::format("The bucket appears to be in a different region — check the Region field. ({})", base);
}

// Matches the whole code, case included. No match answers nullopt, which leaves the decision to
// the HTTP status. The hint is used by the region codes alone.
std::optional<NetworkError> by_code(std::string_view code, const std::string& base,
                                    const std::optional<std::string>& hint) {
    using K = types::NetworkErrorKind;
    auto is = [&](std::initializer_list<std::string_view> codes) {
        for (auto c : codes)
            if (c == code) return true;
        return false;
    };
    if (is({"NoSuchKey", "NotFound"})) return NetworkError{K::NotFound, base};
    if (is({"AccessDenied", "AccountProblem", "AllAccessDisabled"})) return NetworkError{K::PermissionDenied, base};
    if (is({"InvalidAccessKeyId", "SignatureDoesNotMatch", "ExpiredToken", "InvalidToken", "TokenRefreshRequired",
            "InvalidSecurity"}))
        return NetworkError{K::AuthenticationFailed, base};
    if (is({"BucketAlreadyExists", "BucketAlreadyOwnedByYou"})) return NetworkError{K::AlreadyExists, base};
    if (is({"OperationAborted"})) return NetworkError{K::Conflict, base};
    if (is({"QuotaExceeded", "XMinioStorageFull"})) return NetworkError{K::InsufficientStorage, base};
    if (is({"SlowDown", "Throttling", "ThrottlingException", "RequestLimitExceeded", "ServiceUnavailable",
            "InternalError", "RequestTimeout"}))
        return NetworkError{K::Transient, base};
    if (is({"NoSuchBucket"}))
        return NetworkError::other(fmt::format("The bucket does not exist, or these credentials cannot see it — check "
                                               "the bucket name and region. ({})",
                                               base));
    if (is({"RequestTimeTooSkewed"}))
        return NetworkError::other(fmt::format(
            "This computer's clock is too far from the server's — S3 rejects requests signed more than 15 minutes out. "
            "Check the system clock and time zone settings, then try again. ({})",
            base));
    if (is({"PermanentRedirect", "AuthorizationHeaderMalformed", "IllegalLocationConstraintException"}))
        return NetworkError::other(region_sentence(hint, base));
    return std::nullopt;
}

// Decides when there is no error document or its code is not in by_code's lists, for instance
// after a HEAD request, whose answer has no body. Statuses not named here become Other.
NetworkError by_status(std::uint16_t status, const std::string& base, const std::optional<std::string>& hint) {
    using K = types::NetworkErrorKind;
    switch (status) {
    // S3 answers 301 when the bucket belongs to another region's endpoint, so this gets the region
    // advice and not a plain redirect error.
    case 301: return NetworkError::other(region_sentence(hint, base));
    case 401: return {K::AuthenticationFailed, base};
    case 403: return {K::PermissionDenied, base};
    case 404: return {K::NotFound, base};
    case 405:
    case 409:
    case 412: return {K::Conflict, base};
    case 408:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504: return {K::Transient, base};
    case 507: return {K::InsufficientStorage, base};
    default: return {K::Other, base};
    }
}

} // namespace

NetworkError map_s3_error(std::uint16_t status, const std::optional<xml::ErrorDocument>& doc,
                          const std::optional<std::string>& hint, std::string_view label) {
    // With label "GetObject" and status 404, a document of code NoSuchKey and message "Gone" gives
    // "NoSuchKey: Gone (GetObject, HTTP 404)". An empty message gives "NoSuchKey (GetObject, HTTP
    // 404)", and no document gives "GetObject (HTTP 404)".
    std::string base;
    if (!doc)
        base = fmt::format("{} (HTTP {})", label, status);
    else if (!doc->message.empty())
        base = fmt::format("{}: {} ({}, HTTP {})", doc->code, doc->message, label, status);
    else
        base = fmt::format("{} ({}, HTTP {})", doc->code, label, status);
    // The code goes first because it says more than the status: RequestTimeout sent with HTTP 400
    // becomes Transient here, where the status alone would make it Other.
    if (doc)
        if (auto mapped = by_code(doc->code, base, hint)) return *mapped;
    return by_status(status, base, hint);
}

NetworkError error_from_response(const http::Response& response, std::string_view label) {
    std::optional<std::string> hint;
    if (auto region = response.header("x-amz-bucket-region"); region && is_visible_ascii_or_tab(*region))
        hint = std::string(*region);
    auto status = static_cast<std::uint16_t>(response.status);
    return transport::with_retry_after(map_s3_error(status, xml::parse_error(response.body), hint, label), response);
}

// The signature covers the method, path, query, headers and payload hash, so each of them must be
// sent exactly as it was signed. A change made to one of them after authorization_header has run
// makes the server refuse the request.
Result<http::Request> build_signed_request(const keys::S3Endpoint& ep, const SignedRequest& request,
                                           std::int64_t unix_seconds) {
    auto url = keys::object_url(ep, request.key);
    if (!url) return std::unexpected(url.error());
    // The canonical form is both signed and sent, so the order and escaping of the parameters
    // agree on both sides.
    url->query = sigv4::canonical_query_string(request.query);
    if (url->host.empty()) return std::unexpected(NetworkError::other("Request URL has no host"));
    sigv4::AmzDate date = sigv4::amz_date_from_unix(unix_seconds);
    // The host must stay the first entry, because the copying loop below skips index 0. The date
    // comes from the same AmzDate that the signature uses.
    sigv4::Pairs headers{
        {"host", url->authority()}, {"x-amz-content-sha256", request.payload_hash}, {"x-amz-date", date.amz_date}};
    // Extra headers join the list before signing, so they are covered by the signature as well.
    headers.insert(headers.end(), request.extra_headers.begin(), request.extra_headers.end());
    std::string authorization = sigv4::authorization_header({.method = request.method,
                                                             .canonical_uri = url->path,
                                                             .canonical_query = url->query,
                                                             .headers = headers,
                                                             .payload_hash = request.payload_hash,
                                                             .amz_date = date.amz_date,
                                                             .region = ep.region,
                                                             .access_key_id = ep.access_key_id,
                                                             .secret_access_key = ep.secret_access_key});
    http::Request out;
    out.method = request.method;
    out.url = url->text();
    // The path was signed as it stands; curl must not tidy "." segments or escapes.
    out.path_as_is = true;
    out.decode_content = request.decode_content;
    out.headers.push_back({"Authorization", std::move(authorization)});
    // Starts at 1 to leave out the host, which was signed but which curl sends by itself from the
    // URL.
    for (std::size_t i = 1; i < headers.size(); ++i) out.headers.push_back({headers[i].first, headers[i].second});
    out.target = request.target;
    out.cancel = request.cancel;
    // Only bytes held in memory are attached here. For a FileUpload the body stays unset, and
    // send_signed adds it once the file is open.
    if (const auto* bytes = std::get_if<std::string>(&request.body)) {
        out.body = *bytes;
    } else if (std::holds_alternative<std::monostate>(request.body) &&
               (request.method == "PUT" || request.method == "POST")) {
        // An empty body still goes with "Content-Length: 0".
        out.body = std::string();
    }
    return out;
}

asio::awaitable<Result<http::Response>> S3Client::send_signed(SignedRequest request) const {
    // A request without a token of its own takes the endpoint's. This comes before the build,
    // which copies the token into the HTTP request, and the check after the send reads the same
    // one.
    if (!request.cancel.stop_possible()) request.cancel = endpoint->stop_requests;
    CO_TRY_ASSIGN(http::Request http_request, build_signed_request(*endpoint, request, now_unix_seconds()));
    // Declared outside the block so that the file stays open until the send has ended; FileBody is
    // given just the descriptor number.
    platform::sys::Fd file;
    if (const auto* upload = std::get_if<FileUpload>(&request.body)) {
        auto opened = platform::file_io::open_for_reading(upload->path.string());
        if (!opened)
            co_return std::unexpected(
                NetworkError::other(fmt::format("Reading local file: {}", opened.error().message)));
        file = std::move(*opened);
        // Setting the body after signing is fine for the signature, which covers payload_hash and
        // not the bytes themselves. The hash must therefore match the file's contents.
        http_request.body = http::FileBody{file.get(), 0, upload->length};
    }
    // Unverified certificates are trusted on first use only: the key seen
    // then is kept, and every later request must meet the same key.
    const bool unverified = endpoint->allow_untrusted_cert;
    // There are three cases: a verified certificate uses no pin, a stored key is demanded as
    // expected_pin, and an unverified share without a stored key goes through the server_key
    // latch.
    const bool pinned = unverified && endpoint->pinned_key;
    if (pinned) http_request.expected_pin = endpoint->pinned_key;
    if (unverified && !pinned) http_request.session_pin = endpoint->server_key;
    http_request.fresh_connection = endpoint->fresh_connections;
    // A redirect to another host would take the listing or the object from
    // a server the share never named.
    http_request.redirects = http::RedirectPolicy::SameOrigin;
    const http::Client& http_client = unverified ? *lenient_client : *strict_client;
    auto response = co_await http_client.send(std::move(http_request));
    // Asked before the transport error is mapped, so that a stopped send carries the error
    // is_transfer_cancelled recognises. A response that arrived despite the stop is still
    // returned.
    if (!response && request.cancel.stop_requested()) co_return std::unexpected(connector::transfer_cancelled());
    if (!response) {
        co_return std::unexpected(transport::map_transport_error(std::move(response).error()));
    }
    auto held = unverified && !pinned ? endpoint->server_key->pin() : std::nullopt;
    // The exchange stands last, so the flag is set only when there is a key, a callback and a
    // source id. Of several requests that share the flag, just the first to reach it sees false
    // and hands the key on.
    if (held && keep_pin && *keep_pin && endpoint->source_id && !endpoint->pin_kept->exchange(true))
        co_await (*keep_pin)(*endpoint->source_id, *held);
    co_return std::move(*response);
}

// Fetches a single page; the caller passes the continuation token of one page to get the next. The
// client is held by reference and must outlive the coroutine, while the other arguments are owned
// by it.
asio::awaitable<Result<xml::ListBucketPage>> list_page(const S3Client& client, std::string prefix,
                                                       std::optional<std::string> delimiter,
                                                       std::optional<std::string> continuation_token,
                                                       std::uint64_t max_keys) {
    SignedRequest request;
    // Keys come back percent-encoded: a key holding a character XML cannot
    // carry (ESC) would otherwise make the whole page unreadable.
    request.query = {{"list-type", "2"},
                     {"prefix", std::move(prefix)},
                     {"max-keys", std::to_string(max_keys)},
                     {"encoding-type", "url"}};
    // Without a delimiter S3 lists the keys of all levels under the prefix; with "/" it groups
    // deeper ones into common prefixes.
    if (delimiter) request.query.emplace_back("delimiter", std::move(*delimiter));
    if (continuation_token) request.query.emplace_back("continuation-token", std::move(*continuation_token));
    CO_TRY_ASSIGN(http::Response response, co_await client.send_signed(std::move(request)));
    // send_signed counts an error status as an answer, so it is sorted out here before the body is
    // read as a listing.
    if (!response.ok()) co_return std::unexpected(error_from_response(response, "ListObjectsV2"));
    co_return xml::parse_list_bucket(response.body);
}

} // namespace quillmoor::network::s3::client
