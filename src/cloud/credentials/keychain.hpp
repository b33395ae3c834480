#pragma once

// The item store under the credential store: one value per account name.
// The program uses the Secret Service; tests wrap it to inject failures.

#include <string>
#include <string_view>

#include "platform/secret_service.hpp"

namespace quillmoor::cloud::credentials {

using platform::secret_service::SecretError;
using platform::secret_service::SecretErrorKind;
template <class T> using KeychainResult = platform::secret_service::SecretResult<T>;

class Keychain {
public:
    virtual ~Keychain() = default;
    // The item's value as raw bytes.
    virtual KeychainResult<std::string> read(const std::string& account) = 0;
    // Writes the item, creating it when it does not exist.
    virtual KeychainResult<void> write(const std::string& account, std::string_view bytes) = 0;
    virtual KeychainResult<void> remove(const std::string& account) = 0;
};

// The freedesktop Secret Service (service "quillmoor", account = the name).
Keychain& secret_service_keychain();

} // namespace quillmoor::cloud::credentials
