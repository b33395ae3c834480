/*
 * Two keychain wrappers for tests. One puts a unique prefix before each account name, forwards to
 * the secret service and notes the names written for its destructor to remove; the other returns a
 * set number of errors for one kind of call, then forwards to the keychain it wraps.
 */
#include "keychain_fixture.hpp"

#include "helpers/keyring_child.hpp"

namespace quillmoor::testing {

using cloud::credentials::KeychainResult;
using cloud::credentials::SecretError;
using cloud::credentials::SecretErrorKind;

PrefixedKeychain::PrefixedKeychain(const std::string& tag) : m_prefix(unique_secret_key(tag) + "-") {}

PrefixedKeychain::~PrefixedKeychain() {
    auto& real = cloud::credentials::secret_service_keychain();
    // remove() leaves names in m_written, so an item may already be gone here; the result is
    // ignored.
    for (const auto& name : m_written) (void)real.remove(name);
}

KeychainResult<std::string> PrefixedKeychain::read(const std::string& account) {
    return cloud::credentials::secret_service_keychain().read(real_name(account));
}

KeychainResult<void> PrefixedKeychain::write(const std::string& account, std::string_view bytes) {
    {
        std::lock_guard lock(m_mutex);
        // Noted before the write, so an item is cleaned up even if the write stores it and then
        // reports an error.
        m_written.insert(real_name(account));
    }
    return cloud::credentials::secret_service_keychain().write(real_name(account), bytes);
}

KeychainResult<void> PrefixedKeychain::remove(const std::string& account) {
    return cloud::credentials::secret_service_keychain().remove(real_name(account));
}

bool PrefixedKeychain::has(const std::string& account) {
    auto found = read(account);
    // Only NotFound means absent; any other read error counts as present.
    return found || found.error().kind != SecretErrorKind::NotFound;
}

std::string PrefixedKeychain::bytes_of(const std::string& account) {
    auto found = read(account);
    return found ? *found : "<" + found.error().message + ">";
}

// With m_failures = 2, the first two calls of the chosen kind fail and the third passes. Other
// kinds use up nothing.
bool FailingKeychain::fail_now(Call call) {
    if (call != m_call || m_failed >= m_failures) return false;
    ++m_failed;
    return true;
}

KeychainResult<std::string> FailingKeychain::read(const std::string& account) {
    if (fail_now(Call::Read)) return std::unexpected(SecretError{SecretErrorKind::Failed, m_text});
    return m_inner.read(account);
}

KeychainResult<void> FailingKeychain::write(const std::string& account, std::string_view bytes) {
    if (fail_now(Call::Write)) return std::unexpected(SecretError{SecretErrorKind::Failed, m_text});
    return m_inner.write(account, bytes);
}

} // namespace quillmoor::testing
