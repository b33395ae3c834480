#pragma once

// The freedesktop Secret Service through libsecret: one item per key in the
// default collection, found by the attributes service "quillmoor" and
// account = the key. Every call is synchronous and waits on D-Bus (never on
// an unlock prompt: a locked keyring fails at once as Locked): call it from
// the runtime's blocking pool, never from the io_context threads.

#include <expected>
#include <string>
#include <string_view>

namespace quillmoor::platform::secret_service {

// Why a call failed; callers branch on this, users read the message.
enum class SecretErrorKind {
    // No item is stored under the key.
    NotFound,
    // The item or the collection is locked; nothing here unlocks it.
    Locked,
    // Nothing answers for the Secret Service (no session bus, no daemon, a lost connection).
    Unavailable,
    // The service answered with some other failure.
    Failed,
};

struct SecretError {
    SecretErrorKind kind = SecretErrorKind::Failed;
    std::string message;

    const std::string& display() const { return message; }
};

template <class T> using SecretResult = std::expected<T, SecretError>;

// The service attribute every item of ours carries.
inline constexpr std::string_view SERVICE_NAME = "quillmoor";

// The value stored under `key`, byte for byte.
SecretResult<std::string> lookup(std::string_view key);

// Stores `bytes` under `key` in the default collection, replacing the item
// already there.
SecretResult<void> store(std::string_view key, std::string_view bytes);

// Deletes every item stored under `key`; NotFound when there is none.
SecretResult<void> remove(std::string_view key);

} // namespace quillmoor::platform::secret_service
