#pragma once

// The OAuth 2.0 settings of the two providers and every call to their token
// endpoints: the refresh-token grant here, the code exchange of the sign-in.
// Nothing here keeps state or stores tokens; callers store what they get.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "cloud/cloud_error.hpp"
#include "cloud/tokens.hpp"
#include "support/json.hpp"

namespace quillmoor::cloud::oauth {

using types::CloudError;
using types::TokenInfo;
template <class T> using Result = types::Result<T>;

inline constexpr std::string_view REDIRECT_URI = "http://localhost:8400/callback";

struct OAuthConfig {
    std::string client_id;
    std::string auth_url;
    std::string token_url;
    std::string redirect_uri;
    std::vector<std::string> scopes;
    std::vector<std::pair<std::string, std::string>> extra_params;

    // Each reads QUILLMOOR_DROPBOX_APP_KEY / QUILLMOOR_ONEDRIVE_CLIENT_ID
    // anew (set, even empty, wins over the built-in identifier).
    static OAuthConfig dropbox();
    static OAuthConfig microsoft();
};

// A token endpoint's answer to a successful grant.
struct TokenResponse {
    std::string access_token;
    std::optional<std::string> refresh_token;
    std::int64_t expires_in = 0;
    std::string token_type;
    static support::json::DecodeResult<TokenResponse> decode(const support::json::Json& value);
};

// The current time plus `expires_in`, in Unix seconds (0 before 1970).
std::int64_t expiry_from_now(std::int64_t expires_in);

// The grant-specific texts of a token-endpoint call.
struct GrantTexts {
    std::string_view send_failed;  // "… request failed: ", the cause follows
    bool bad_request_is_revoked;   // 400/401 read as a revoked refresh token
    types::CloudErrorKind failure; // the kind of the non-network failures
};

// One form-encoded POST of `fields` to `token_url` with its own client
// (connect 10 s, 30 s in all), the reply read as a TokenResponse.
asio::awaitable<Result<TokenResponse>>
call_token_endpoint(std::string token_url, std::vector<std::pair<std::string, std::string>> fields, GrantTexts texts);

// "a=b&c=d" with the application/x-www-form-urlencoded serializer.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields);

// The refresh-token grant: client_id, refresh_token, grant_type. A reply
// without a new refresh token keeps the one sent.
asio::awaitable<Result<TokenInfo>> refresh_access_token(OAuthConfig config, std::string refresh_token);
// The same with the Dropbox settings.
asio::awaitable<Result<TokenInfo>> refresh_dropbox_token(std::string refresh_token);

} // namespace quillmoor::cloud::oauth
