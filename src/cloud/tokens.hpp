#pragma once

// The tokens and identity of one connected Dropbox or OneDrive account.

#include <cstdint>
#include <optional>
#include <string>

#include "support/json.hpp"

namespace quillmoor::cloud::types {

// What sign-in and refresh produce and the credential store keeps under the
// account id.
struct TokenInfo {
    std::string access_token;
    std::string refresh_token;
    std::int64_t expires_at = 0; // Unix seconds, UTC

    // All three members required; other members are ignored.
    static support::json::DecodeResult<TokenInfo> decode(const support::json::Json& value);

    bool operator==(const TokenInfo&) const = default;
};

// {"access_token", "refresh_token", "expires_at"}, in this order; dump() it
// for the compact stored form.
void to_json(support::json::OrderedJson& j, const TokenInfo& tokens);

// A connected account as its provider names it; the account id keys its
// stored tokens and is the source's account_id.
struct UserInfo {
    std::string account_id;
    std::string display_name;
    std::optional<std::string> email;

    bool operator==(const UserInfo&) const = default;
};

} // namespace quillmoor::cloud::types
