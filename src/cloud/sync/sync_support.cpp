/*
 * Stores the position a finished delta synchronisation reached and then announces the source's
 * file count, or sends the error event and returns the failure when the store does not succeed.
 */
#include "cloud/sync/sync_support.hpp"

#include <nlohmann/json.hpp>

#include "persistence/sources/write.hpp"
#include "support/events.hpp"
#include "support/url_redaction.hpp"

namespace quillmoor::cloud::sync {

std::string redact_urls(std::string_view text) { return support::redact_urls(text); }

void emit_sync_error(events::EventEmitter& emitter, std::int64_t source_id, const types::CloudError& error) {
    nlohmann::ordered_json payload = {{"sourceId", source_id}, {"error", redact_urls(error.display())}};
    (void)emitter.emit(CLOUD_SYNC_ERROR, payload);
}

types::Result<void> finalize_sync(const persistence::store::Database& db, events::EventEmitter& emitter,
                                  std::int64_t source_id, std::optional<std::string_view> delta_token) {
    auto stored = persistence::sources::update_source_delta_token_after_sync(db, source_id, delta_token);
    if (!stored) {
        auto error = types::CloudError::database(stored.error());
        // Emitted first, because the return below moves the error away.
        emit_sync_error(emitter, source_id, error);
        return std::unexpected(std::move(error));
    }
    // Reached only after a successful write, so a failed one announces no count.
    events::emit_source_count(emitter, db, source_id);
    return {};
}

} // namespace quillmoor::cloud::sync
