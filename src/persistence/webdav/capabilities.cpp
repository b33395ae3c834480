/*
 * Writes a source's probed capabilities, fingerprint and probe time in a single upsert on the
 * writer, after turning the capabilities into JSON text.
 */
#include "persistence/webdav/capabilities.hpp"

#include <string>

#include "persistence/db/database.hpp"

namespace quillmoor::persistence::webdav {

namespace {

// The update list must go on omitting syncs_since_full_walk: naming it there would set the counter
// back to 0 at each new probe.
constexpr const char* UPSERT_STATE =
    "INSERT INTO webdav_source_state (source_id, capabilities, identity_fingerprint, probed_at, "
    "syncs_since_full_walk) VALUES (?1, ?2, ?3, ?4, 0) ON CONFLICT(source_id) DO UPDATE SET "
    "capabilities = excluded.capabilities, identity_fingerprint = excluded.identity_fingerprint, "
    "probed_at = excluded.probed_at";

// Text that is not valid UTF-8 makes dump() throw.
std::string capability_text(const support::json::Json& capabilities) {
    try {
        return capabilities.dump();
    } catch (const support::json::Json::exception&) {
        // An empty object is still valid JSON for readers, and the fingerprint and probe time get
        // stored all the same.
        return "{}";
    }
}

} // namespace

DbResult<std::int64_t> store_capabilities(const store::Database& db, std::int64_t source_id,
                                          const support::json::Json& capabilities, std::string_view fingerprint,
                                          std::optional<std::string_view> probed_at) {
    // The text is built before the writer is taken, so serialising does not hold it up.
    const std::string text = capability_text(capabilities);
    return db.with_connection_mut(
        [&](Connection& conn) { return conn.execute(UPSERT_STATE, source_id, text, fingerprint, probed_at); });
}

} // namespace quillmoor::persistence::webdav
