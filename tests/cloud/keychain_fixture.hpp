#pragma once

// The real test keyring seen through a prefix of names no other test or run
// uses, with the items written removed again at the end; and failures
// injected in front of it.

#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cloud/credentials/credentials.hpp"

namespace quillmoor::testing {

class PrefixedKeychain : public cloud::credentials::Keychain {
public:
    explicit PrefixedKeychain(const std::string& tag);
    ~PrefixedKeychain() override;

    cloud::credentials::KeychainResult<std::string> read(const std::string& account) override;
    cloud::credentials::KeychainResult<void> write(const std::string& account, std::string_view bytes) override;
    cloud::credentials::KeychainResult<void> remove(const std::string& account) override;

    // The real item name of an account.
    std::string real_name(const std::string& account) const { return m_prefix + account; }
    // Whether the item exists, and its bytes.
    bool has(const std::string& account);
    std::string bytes_of(const std::string& account);

private:
    std::string m_prefix;
    std::mutex m_mutex;
    std::set<std::string> m_written;
};

// Fails the next calls of one kind with a given text, then lets calls through.
class FailingKeychain : public cloud::credentials::Keychain {
public:
    enum class Call { Read, Write };
    FailingKeychain(cloud::credentials::Keychain& inner, Call call, int failures, std::string text)
        : m_inner(inner), m_call(call), m_failures(failures), m_text(std::move(text)) {}

    cloud::credentials::KeychainResult<std::string> read(const std::string& account) override;
    cloud::credentials::KeychainResult<void> write(const std::string& account, std::string_view bytes) override;
    cloud::credentials::KeychainResult<void> remove(const std::string& account) override {
        return m_inner.remove(account);
    }

    int failed() const { return m_failed; }

private:
    bool fail_now(Call call);

    cloud::credentials::Keychain& m_inner;
    Call m_call;
    int m_failures;
    int m_failed = 0;
    std::string m_text;
};

// A pause that only records how long it was asked to wait.
struct RecordedPauses {
    std::vector<std::chrono::milliseconds> pauses;
    cloud::credentials::Pause pause() {
        return [this](std::chrono::milliseconds p) { pauses.push_back(p); };
    }
};

} // namespace quillmoor::testing
