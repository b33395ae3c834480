#pragma once

// The server key a share that trusts a self-signed certificate is held to:
// the key seen at its first trusted answer, kept in its connector
// configuration. Every protocol keeps it in the same field.

#include <cstdint>
#include <string>

#include "persistence/db/error.hpp"

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::persistence::sources {

// The connector configuration key of the pinned server key ("sha256//…").
inline constexpr const char* PINNED_KEY_FIELD = "pinned_public_key";

// Writes `pin` under PINNED_KEY_FIELD unless the configuration holds one
// already (the first key wins); answers how many rows changed.
DbResult<std::int64_t> store_pinned_key(const store::Database& db, std::int64_t source_id, const std::string& pin);

} // namespace quillmoor::persistence::sources
