/*
 * Converts account tokens to and from JSON, with the same three member names in both directions,
 * so that decode reads back what to_json writes.
 */
#include "cloud/tokens.hpp"

#include "support/error.hpp"

namespace quillmoor::cloud::types {

namespace json = support::json;

json::DecodeResult<TokenInfo> TokenInfo::decode(const json::Json& value) {
    TRY(json::expect_object(value, "struct TokenInfo"));
    TokenInfo tokens;
    // Each TRY returns at the first member that fails, so a half-filled record never leaves.
    tokens.access_token = TRY(json::field<std::string>(value, "access_token"));
    tokens.refresh_token = TRY(json::field<std::string>(value, "refresh_token"));
    tokens.expires_at = TRY(json::field<std::int64_t>(value, "expires_at"));
    return tokens;
}

void to_json(json::OrderedJson& j, const TokenInfo& tokens) {
    j = json::OrderedJson{
        {"access_token", tokens.access_token},
        {"refresh_token", tokens.refresh_token},
        {"expires_at", tokens.expires_at},
    };
}

} // namespace quillmoor::cloud::types
