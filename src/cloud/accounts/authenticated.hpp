#pragma once

// A usable access token for one connected account, refreshed and stored
// back when it is about to expire, and the account's drive opened with it. Nothing
// is cached: every call reads the credential store again.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "cloud/drive/drive.hpp"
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

// The account's drive on a token from get_refreshed_token, with its messages.
asio::awaitable<std::expected<std::unique_ptr<drive::Drive>, std::string>>
open_drive(support::Runtime& runtime, std::string account_id, models::source::CloudProvider provider,
           TokenSource source = {});

} // namespace quillmoor::cloud::accounts
