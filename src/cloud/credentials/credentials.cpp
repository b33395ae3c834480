/*
 * Keeps an account's tokens as one JSON blob per key in the keychain, and other secrets as JSON
 * under keys of their own. Reads and writes go through with_retry, and each attempt takes the
 * key's lock afresh, while the _once writer and delete_legacy_items expect it held. Reading tokens
 * also converts the older layout of three separate items into the blob. The free functions at the
 * end forward to one store shared by the process.
 */
#include "cloud/credentials/credentials.hpp"

#include <array>
#include <limits>
#include <thread>

#include "cloud/credentials/key_lock.hpp"
#include "cloud/credentials/log.hpp"
#include "cloud/credentials/retry.hpp"

namespace quillmoor::cloud::credentials {

namespace json = support::json;

namespace {

// The order counts: get_tokens_once reads the items into an array by this index and takes 0 as
// access token, 1 as refresh token and 2 as expiry. For the key "acct" the first item is
// "acct_access".
constexpr std::array<std::string_view, 3> LEGACY_SUFFIXES = {"_access", "_refresh", "_expires"};

CloudError credential_error(const SecretError& error) { return CloudError::credential(error.message); }

bool keychain_out_of_reach(const SecretError& error) {
    return error.kind == SecretErrorKind::Locked || error.kind == SecretErrorKind::Unavailable;
}

void sleep_pause(std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }

// A signed 64-bit decimal number (an optional sign, then digits), with the
// parser's message when it is not one.
std::expected<std::int64_t, std::string> parse_expiry(std::string_view text) {
    if (text.empty()) return std::unexpected("cannot parse integer from empty string");
    bool negative = text.front() == '-';
    if (text.front() == '+' || text.front() == '-') text.remove_prefix(1);
    if (text.empty()) return std::unexpected("invalid digit found in string");
    // Accumulate towards the sign so the most negative value still fits.
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::unexpected("invalid digit found in string");
        int digit = c - '0';
        if (negative) {
            // Division rounds towards zero, which keeps this test exact: from -922337203685477580
            // a digit 8 gives the smallest 64-bit value and a digit 9 is refused. The test has to
            // come before the arithmetic because signed overflow is undefined.
            if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10)
                return std::unexpected("number too small to fit in target type");
            value = value * 10 - digit;
        } else {
            if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
                return std::unexpected("number too large to fit in target type");
            value = value * 10 + digit;
        }
    }
    return value;
}

// A compact JSON text, or the writer's message (a text that is not UTF-8).
std::expected<std::string, std::string> write_compact(const auto& value) {
    // dump throws on text that is not valid UTF-8; it is caught here so that callers deal only
    // with a returned message.
    try {
        return value.dump();
    } catch (const json::Json::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

std::optional<TokenInfo> parse_blob(const std::string& text) {
    auto value = json::parse_strict(text);
    if (!value) return std::nullopt;
    auto tokens = CredentialBlob::decode(*value);
    if (!tokens) return std::nullopt;
    return *tokens;
}

} // namespace

CredentialStore::CredentialStore(Keychain& keychain, Pause pause)
    : m_values(keychain), m_pause(pause ? std::move(pause) : Pause(sleep_pause)) {}

CredentialStore& CredentialStore::system() {
    // Built on the first call; C++ guarantees that this happens once even when several threads
    // arrive together.
    static CredentialStore store(secret_service_keychain());
    return store;
}

// Each attempt holds the key's lock; the pauses between attempts hold nothing.
Result<TokenInfo> CredentialStore::get_tokens(const std::string& key) {
    return with_retry<TokenInfo>("retrieve", m_pause, [&] { return get_tokens_once(key); });
}

// The whole read-and-convert runs under the key's lock, so a conversion of
// old tokens can never land over tokens a refresh has just stored.
Result<TokenInfo> CredentialStore::get_tokens_once(const std::string& key) {
    KeyLock lock(key);
    auto value = m_values.read_credential(key);
    if (value) {
        // A blob that does not decode falls through to the older items, as does a read that failed
        // for a reason other than a locked or unavailable keychain.
        if (auto tokens = parse_blob(*value)) return *tokens;
    } else if (keychain_out_of_reach(value.error())) {
        // The older items are just as locked; looking for them would only
        // turn "locked" into "no such item".
        return std::unexpected(credential_error(value.error()));
    }

    std::array<std::string, 3> legacy;
    for (std::size_t i = 0; i < LEGACY_SUFFIXES.size(); ++i) {
        auto text = m_values.read_text_item(key + std::string(LEGACY_SUFFIXES[i]));
        // All three items are required, so the first one that cannot be read ends the call with
        // its own error, before anything in the keychain has been changed.
        if (!text) return std::unexpected(credential_error(text.error()));
        legacy[i] = std::move(*text);
    }
    auto expires_at = parse_expiry(legacy[2]);
    if (!expires_at)
        return std::unexpected(CloudError::credential("Invalid expiration timestamp: " + expires_at.error()));
    TokenInfo tokens{std::move(legacy[0]), std::move(legacy[1]), *expires_at};

    // The lock is already held, hence the _once helper. The old items are deleted only after the
    // blob is stored; if storing fails they stay for a later read to convert, and the caller gets
    // the tokens either way.
    if (auto stored = store_tokens_once(key, tokens)) {
        delete_legacy_items(key);
        logger().info("Migrated credentials for {} to consolidated format", key);
    } else {
        logger().warn("Failed to migrate credentials for {}: {}", key, stored.error().display());
    }
    return tokens;
}

Result<void> CredentialStore::store_tokens(const std::string& key, std::string access_token, std::string refresh_token,
                                           std::int64_t expires_at) {
    // Built once out here and only read by the attempts, since a retry needs the same values
    // again. The lock is taken inside the lambda, so it is released before a pause.
    TokenInfo tokens{std::move(access_token), std::move(refresh_token), expires_at};
    return with_retry<void>("store", m_pause, [&]() -> Result<void> {
        KeyLock lock(key);
        return store_tokens_once(key, tokens);
    });
}

// One attempt; the caller holds the key's lock.
Result<void> CredentialStore::store_tokens_once(const std::string& key, const TokenInfo& tokens) {
    json::OrderedJson blob = tokens;
    auto text = write_compact(blob);
    if (!text) return std::unexpected(CloudError::credential("Failed to serialize credentials: " + text.error()));
    if (auto stored = m_values.store_credential(key, *text); !stored)
        return std::unexpected(credential_error(stored.error()));
    return {};
}

Result<json::Json> CredentialStore::get_secret_json(const std::string& key) {
    // Only the read is locked and retried. Parsing comes after, as malformed text would fail the
    // same way on another attempt.
    auto text = with_retry<std::string>("read", m_pause, [&]() -> Result<std::string> {
        KeyLock lock(key);
        auto value = m_values.read_credential(key);
        if (!value) return std::unexpected(credential_error(value.error()));
        return *std::move(value);
    });
    if (!text) return std::unexpected(text.error());
    auto value = json::parse_strict(*text);
    if (!value) return std::unexpected(CloudError::credential("Invalid secret blob: " + value.error()));
    return *std::move(value);
}

Result<void> CredentialStore::store_secret_json(const std::string& key, const json::Json& value) {
    // Serialising happens once, before the first attempt and without the lock, so a value that
    // cannot be written never reaches the keychain.
    auto text = write_compact(value);
    if (!text) return std::unexpected(CloudError::credential("Failed to serialize secrets: " + text.error()));
    return with_retry<void>("store", m_pause, [&]() -> Result<void> {
        KeyLock lock(key);
        if (auto stored = m_values.store_credential(key, *text); !stored)
            return std::unexpected(credential_error(stored.error()));
        return {};
    });
}

void CredentialStore::delete_credential(const std::string& key) {
    // Removes only the item under the bare key; the three older items need delete_legacy_entries.
    KeyLock lock(key);
    m_values.delete_credential(key);
}

void CredentialStore::delete_legacy_entries(const std::string& key) {
    // Takes the lock for delete_legacy_items, which get_tokens_once also calls while holding the
    // lock itself.
    KeyLock lock(key);
    delete_legacy_items(key);
}

void CredentialStore::delete_legacy_items(const std::string& key) {
    for (auto suffix : LEGACY_SUFFIXES) m_values.delete_credential(key + std::string(suffix));
}

Result<TokenInfo> get_tokens(const std::string& key) { return CredentialStore::system().get_tokens(key); }

Result<void> store_tokens(const std::string& key, std::string access_token, std::string refresh_token,
                          std::int64_t expires_at) {
    return CredentialStore::system().store_tokens(key, std::move(access_token), std::move(refresh_token), expires_at);
}

Result<json::Json> get_secret_json(const std::string& key) { return CredentialStore::system().get_secret_json(key); }

Result<void> store_secret_json(const std::string& key, const json::Json& value) {
    return CredentialStore::system().store_secret_json(key, value);
}

void delete_credential(const std::string& key) { CredentialStore::system().delete_credential(key); }

void delete_legacy_entries(const std::string& key) { CredentialStore::system().delete_legacy_entries(key); }

Result<FingerprintKey> load_or_create_fingerprint_key() { return CredentialStore::system().fingerprint_key(); }

} // namespace quillmoor::cloud::credentials
