#pragma once

// Every secret of the program lives in the Secret Service through this
// module: the tokens of each cloud account and the secrets object of each
// network share. Values longer than 100,000 bytes are split into chunk
// items, tokens kept by older versions in three items are converted on
// first read, and failures that look passing are retried twice.
//
// Every operation is synchronous: it waits on D-Bus (and the desktop's
// unlock prompt when the keyring is locked) and sleeps up to 300 ms between
// attempts. Call it from the runtime's blocking pool (`run_blocking`),
// never on the io_context threads.

#include <cstdint>
#include <string>
#include <string_view>

#include "cloud/cloud_error.hpp"
#include "cloud/credentials/keychain.hpp"
#include "cloud/credentials/retry.hpp"
#include "cloud/credentials/value_store.hpp"
#include "cloud/tokens.hpp"
#include "support/json.hpp"

namespace quillmoor::cloud::credentials {

using types::CloudError;
using types::TokenInfo;
template <class T> using Result = types::Result<T>;

// The stored form of an account's tokens: {"access_token", "refresh_token",
// "expires_at"} in this order, written compactly.
using CredentialBlob = types::TokenInfo;

// The item that keeps the key of the WebDAV capability fingerprints.
inline constexpr std::string_view FINGERPRINT_KEY_ITEM = "webdav-fingerprint-key";

// A random 128-bit key as the two 64-bit halves SipHash takes.
struct FingerprintKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;

    bool operator==(const FingerprintKey&) const = default;
};

// The operations over one keychain. The program uses `system()`; tests
// build one over a keychain that fails on purpose.
class CredentialStore {
public:
    explicit CredentialStore(Keychain& keychain, Pause pause = {});

    // The store over the Secret Service.
    static CredentialStore& system();

    // An account's tokens, converting the three-item form of older versions.
    Result<TokenInfo> get_tokens(const std::string& key);
    Result<void> store_tokens(const std::string& key, std::string access_token, std::string refresh_token,
                              std::int64_t expires_at);

    // A network share's secrets: any JSON value, returned as stored.
    Result<support::json::Json> get_secret_json(const std::string& key);
    Result<void> store_secret_json(const std::string& key, const support::json::Json& value);

    // Removes the key's value in either form; never fails.
    void delete_credential(const std::string& key);
    // Removes the three-item token form of the key; never fails.
    void delete_legacy_entries(const std::string& key);

    // The fingerprint key, made from random bytes and stored on first use.
    Result<FingerprintKey> fingerprint_key();

private:
    Result<TokenInfo> get_tokens_once(const std::string& key);
    Result<void> store_tokens_once(const std::string& key, const TokenInfo& tokens);
    void delete_legacy_items(const std::string& key);
    Result<FingerprintKey> fingerprint_key_once();

    ValueStore m_values;
    Pause m_pause;
};

// The operations of the system store.
Result<TokenInfo> get_tokens(const std::string& key);
Result<void> store_tokens(const std::string& key, std::string access_token, std::string refresh_token,
                          std::int64_t expires_at);
Result<support::json::Json> get_secret_json(const std::string& key);
Result<void> store_secret_json(const std::string& key, const support::json::Json& value);
void delete_credential(const std::string& key);
void delete_legacy_entries(const std::string& key);
Result<FingerprintKey> load_or_create_fingerprint_key();

} // namespace quillmoor::cloud::credentials
