#pragma once

// What cloud and network synchronisation share around their batches: the
// error event, the closing step of a delta synchronisation, and URL redaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/cloud_error.hpp"

namespace quillmoor::events {
class EventEmitter;
}

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::cloud::sync {

inline constexpr const char* CLOUD_SYNC_ERROR = "cloud-sync-error";

// URLs in the text lose their user information and query (support::redact_urls).
std::string redact_urls(std::string_view text);

// Emits "cloud-sync-error" {"sourceId", "error"}: the error's display text
// with its URLs redacted, as the interface shows and may keep it. A failure
// to emit is ignored.
void emit_sync_error(events::EventEmitter& emitter, std::int64_t source_id, const types::CloudError& error);

// After a successful delta synchronisation: stores the new position (NULL
// when absent), the time and the status "idle" in one statement, then
// announces the source's file count. A failure (also "Source not found")
// is emitted and returned as CloudError::Database, nothing changed.
types::Result<void> finalize_sync(const persistence::store::Database& db, events::EventEmitter& emitter,
                                  std::int64_t source_id, std::optional<std::string_view> delta_token);

} // namespace quillmoor::cloud::sync
