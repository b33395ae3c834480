#pragma once

// What a WebDAV share was found able to do, kept per source so that later
// walks need not probe again.

#include <cstdint>
#include <optional>
#include <string_view>

#include "persistence/db/error.hpp"
#include "support/json.hpp"

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::persistence::webdav {

// Upserts the source's row of webdav_source_state: capabilities (their JSON
// text, "{}" when it cannot be written), the endpoint's fingerprint and the
// probe time. A new row's walk counter starts at 0; an existing row keeps
// its counter. Answers the rows changed.
DbResult<std::int64_t> store_capabilities(const store::Database& db, std::int64_t source_id,
                                          const support::json::Json& capabilities, std::string_view fingerprint,
                                          std::optional<std::string_view> probed_at);

} // namespace quillmoor::persistence::webdav
