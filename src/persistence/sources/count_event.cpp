/*
 * Reads the file_count stored for one source and emits it, together with the source id, as a
 * SOURCE_COUNTS_CHANGED event.
 */
#include "support/events.hpp"

#include <nlohmann/json.hpp>

#include "persistence/db/database.hpp"
#include "persistence/sources/counts.hpp"
#include "support/log.hpp"

namespace quillmoor::events {

void emit_source_count(EventEmitter& emitter, const persistence::store::Database& db, std::int64_t source_id) {
    auto count = db.with_connection(
        [&](persistence::Connection& conn) { return persistence::counts::cached_count(conn, source_id); });
    // A missing source or a failed read ends in a debug line: no event goes out and the caller
    // sees no error.
    if (!count) {
        support::log::get("quillmoor_lib::events")
            ->debug("emit_source_count: no count for source {}: {}", source_id, count.error().display());
        return;
    }
    nlohmann::ordered_json payload;
    payload["sourceId"] = source_id;
    payload["fileCount"] = *count;
    (void)emitter.emit(SOURCE_COUNTS_CHANGED, payload);
}

} // namespace quillmoor::events
