/*
 * Builds the providers' OAuth settings and carries out the form-encoded POST that trades a grant
 * for tokens. refresh_access_token assembles the fields and hands them to call_token_endpoint,
 * which encodes and sends them, sorts failures into network errors and those of the grant's own
 * kind, and decodes the JSON reply. The reply's relative lifetime then becomes an absolute expiry.
 * Each call makes its own HTTP client, so calls share no connection or token state.
 */
#include "cloud/oauth/config.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "cloud/endpoints.hpp"
#include "http/client.hpp"
#include "support/error.hpp"
#include "support/utf8.hpp"

namespace quillmoor::cloud::oauth {

namespace json = support::json;

namespace {

// The variable's value when set and valid UTF-8, even empty; else the built-in one.
std::string client_id_from(const char* variable, std::string builtin) {
    const char* value = std::getenv(variable);
    if (value && support::utf8::is_valid_utf8(value)) return value;
    return builtin;
}

} // namespace

// Dropbox gets no scopes here; token_access_type=offline is what asks it for a refresh token. The
// values are positional and must follow the field order of OAuthConfig.
OAuthConfig OAuthConfig::dropbox() {
    return OAuthConfig{client_id_from("QUILLMOOR_DROPBOX_APP_KEY", endpoints::builtin_dropbox_app_key()),
                       endpoints::dropbox_website() + "/oauth2/authorize",
                       endpoints::dropbox_api() + "/oauth2/token",
                       std::string(REDIRECT_URI),
                       {},
                       {{"token_access_type", "offline"}}};
}

// Here the offline_access scope asks for the refresh token, so no extra parameter is needed. Both
// addresses are built from one reading of the login host.
OAuthConfig OAuthConfig::microsoft() {
    std::string login = endpoints::microsoft_login();
    return OAuthConfig{client_id_from("QUILLMOOR_ONEDRIVE_CLIENT_ID", endpoints::builtin_onedrive_client_id()),
                       login + "/common/oauth2/v2.0/authorize",
                       login + "/common/oauth2/v2.0/token",
                       std::string(REDIRECT_URI),
                       {"Files.ReadWrite", "offline_access", "User.Read"},
                       {}};
}

// The first field that fails to decode ends the function with its error. Only the refresh token is
// optional, since a reply may leave it out.
json::DecodeResult<TokenResponse> TokenResponse::decode(const json::Json& v) {
    TRY(json::expect_object(v, "struct TokenResponse"));
    TokenResponse reply;
    reply.access_token = TRY(json::field<std::string>(v, "access_token"));
    reply.refresh_token = TRY(json::field<std::optional<std::string>>(v, "refresh_token"));
    reply.expires_in = TRY(json::field<std::int64_t>(v, "expires_in"));
    reply.token_type = TRY(json::field<std::string>(v, "token_type"));
    return reply;
}

// Saturating: a lifetime as long as an int64 holds must not overflow the
// sum. A negative one is an expiry in the past (the sum of a time at or
// after 0 and any negative number fits).
std::int64_t expiry_from_now(std::int64_t expires_in) {
    // With the start held at 0 or above, max - start cannot overflow, so the test is made before
    // the addition rather than after. At start 1000, a lifetime of 3600 gives 4600, and one above
    // max - 1000 gives max.
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    std::int64_t start = now.count() < 0 ? 0 : now.count();
    if (expires_in > std::numeric_limits<std::int64_t>::max() - start) return std::numeric_limits<std::int64_t>::max();
    return start + expires_in;
}

// Bytes are taken as unsigned char so that those from 0x80 up format as two hexadecimal digits,
// not as negative numbers. The pair "q" and "a b/é" in UTF-8 becomes "q=a+b%2F%C3%A9"; no fields
// give an empty string.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields) {
    auto encode = [](std::string_view text) {
        std::string out;
        for (unsigned char c : text) {
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
                c == '.' || c == '_')
                out += static_cast<char>(c);
            else if (c == ' ')
                out += '+';
            else
                out += fmt::format("%{:02X}", c);
        }
        return out;
    };
    std::string out;
    for (const auto& [name, value] : fields) {
        // Testing the output works as a "not the first pair" check because every pair adds at
        // least its '='.
        if (!out.empty()) out += '&';
        out += encode(name) + "=" + encode(value);
    }
    return out;
}

// The address and fields are taken by value because the coroutine suspends while sending. The
// texts hold views, so what they point to must live until the call ends. Failure to build the
// client aborts the process; later failures come back as errors.
asio::awaitable<Result<TokenResponse>>
call_token_endpoint(std::string token_url, std::vector<std::pair<std::string, std::string>> fields, GrantTexts texts) {
    http::ClientOptions options;
    options.connect_timeout = std::chrono::seconds(10);
    auto client = http::Client::create(std::move(options));
    if (!client) {
        std::fprintf(stderr, "Failed to build HTTP client\n");
        std::abort();
    }
    http::Request request;
    request.method = "POST";
    request.url = std::move(token_url);
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = form_encode(fields);
    request.total_timeout = std::chrono::seconds(30);
    request.target = http::CollectBody{1024 * 1024};
    auto answer = co_await client->send(std::move(request));
    if (!answer)
        co_return std::unexpected(CloudError::network(std::string(texts.send_failed) + answer.error().display()));
    if (!answer->ok()) {
        // The body goes into an error text, so bytes that are not UTF-8 are replaced instead of
        // failing the report.
        std::string body = support::utf8::lossy_utf8(answer->body);
        // With the flag off, a 400 or 401 falls through to the general text with status and body;
        // the error kind is the same either way.
        if (texts.bad_request_is_revoked && (answer->status == 400 || answer->status == 401))
            co_return std::unexpected(
                CloudError::with_text(texts.failure, "Refresh token expired or revoked: " + body));
        co_return std::unexpected(
            CloudError::with_text(texts.failure, fmt::format("Token endpoint returned {}: {}", answer->status, body)));
    }
    auto parsed = json::parse_strict(answer->body);
    if (!parsed)
        co_return std::unexpected(
            CloudError::with_text(texts.failure, "Failed to parse token response: " + parsed.error()));
    auto reply = TokenResponse::decode(*parsed);
    if (!reply)
        co_return std::unexpected(
            CloudError::with_text(texts.failure, "Failed to parse token response: " + reply.error()));
    co_return *std::move(reply);
}

asio::awaitable<Result<TokenInfo>> refresh_access_token(OAuthConfig config, std::string refresh_token) {
    // The refresh token is copied into the fields, not moved, because it is needed again below
    // when the reply brings no new one.
    std::vector<std::pair<std::string, std::string>> fields{
        {"client_id", config.client_id}, {"refresh_token", refresh_token}, {"grant_type", "refresh_token"}};
    GrantTexts texts{"Refresh request failed: ", true, types::CloudErrorKind::TokenRefreshFailed};
    CO_TRY_ASSIGN(auto reply, co_await call_token_endpoint(config.token_url, std::move(fields), texts));
    // The lifetime is counted from the moment the reply has been read, not from when the request
    // was sent.
    co_return TokenInfo{std::move(reply.access_token), reply.refresh_token.value_or(std::move(refresh_token)),
                        expiry_from_now(reply.expires_in)};
}

// The settings are built for each call, so a changed app key variable takes effect at the next
// refresh.
asio::awaitable<Result<TokenInfo>> refresh_dropbox_token(std::string refresh_token) {
    auto config = OAuthConfig::dropbox();
    co_return co_await refresh_access_token(std::move(config), std::move(refresh_token));
}

} // namespace quillmoor::cloud::oauth
