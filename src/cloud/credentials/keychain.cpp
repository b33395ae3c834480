/*
 * Backs the Keychain interface with the Secret Service: each call goes straight to the platform
 * function, and its result, errors included, comes back unchanged.
 */
#include "cloud/credentials/keychain.hpp"

namespace quillmoor::cloud::credentials {

namespace {

class SecretServiceKeychain final : public Keychain {
public:
    KeychainResult<std::string> read(const std::string& account) override {
        return platform::secret_service::lookup(account);
    }
    KeychainResult<void> write(const std::string& account, std::string_view bytes) override {
        return platform::secret_service::store(account, bytes);
    }
    KeychainResult<void> remove(const std::string& account) override {
        return platform::secret_service::remove(account);
    }
};

} // namespace

Keychain& secret_service_keychain() {
    // Built on the first call and shared by all callers, who receive a reference and never own it.
    static SecretServiceKeychain keychain;
    return keychain;
}

} // namespace quillmoor::cloud::credentials
