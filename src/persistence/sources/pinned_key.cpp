/*
 * Adds a server key to a source's JSON configuration with one conditional UPDATE.
 */
#include "persistence/sources/pinned_key.hpp"

#include "persistence/db/database.hpp"

namespace quillmoor::persistence::sources {

namespace {

// Test and write are one statement, so a second caller cannot overwrite the first key. A
// non-object configuration or a key already held changes 0 rows.
constexpr const char* STORE_PIN =
    "UPDATE sources SET connector_config = json_set(connector_config, '$.' || ?2, ?3) WHERE id = ?1 AND "
    "json_valid(connector_config) AND json_type(connector_config) = 'object' AND "
    "json_extract(connector_config, '$.' || ?2) IS NULL";

} // namespace

DbResult<std::int64_t> store_pinned_key(const store::Database& db, std::int64_t source_id, const std::string& pin) {
    return db.with_connection_mut(
        [&](Connection& conn) { return conn.execute(STORE_PIN, source_id, PINNED_KEY_FIELD, pin); });
}

} // namespace quillmoor::persistence::sources
