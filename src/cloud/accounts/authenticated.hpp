#pragma once

// A usable access token for one connected account, refreshed and stored
// back when it is about to expire, and the API clients built on it. Nothing
// is cached: every call reads the credential store again.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include <asio/awaitable.hpp>

#include "cloud/dropbox/client.hpp"
#include "cloud/graph/client.hpp"
#include "models/source.hpp"

namespace quillmoor::support {
class Runtime;
}

namespace quillmoor::cloud::credentials {
class CredentialStore;
}

namespace quillmoor::cloud::accounts {

// A stored token is used while at least this many seconds remain.
inline constexpr std::int64_t REFRESH_MARGIN_SECONDS = 300;

// Where tokens are kept and what time it is; the system's by default.
struct TokenSource {
    credentials::CredentialStore* store = nullptr; // the system store when null
    std::function<std::int64_t()> now;             // Unix seconds; the system clock when empty
};

// The access token to use now, or one message: "Failed to get cloud
// credentials: {}", "Failed to refresh token: {}" or "Failed to store
// refreshed tokens: {}". The keychain calls run on the blocking pool.
asio::awaitable<std::expected<std::string, std::string>> get_refreshed_token(support::Runtime& runtime,
                                                                             std::string account_id,
                                                                             models::source::CloudProvider provider,
                                                                             TokenSource source = {});

asio::awaitable<std::expected<dropbox_api::DropboxClient, std::string>>
get_authenticated_dropbox_client(support::Runtime& runtime, std::string account_id, TokenSource source = {});

asio::awaitable<std::expected<graph_api::GraphClient, std::string>>
get_authenticated_onedrive_client(support::Runtime& runtime, std::string account_id, TokenSource source = {});

} // namespace quillmoor::cloud::accounts
