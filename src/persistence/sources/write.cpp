/*
 * Turns changes to a source into SQL statements run on the writer connection and hands failures
 * back as messages. Ignore patterns and connector settings become JSON text first, so a value that
 * cannot be written fails before the database is touched. Inserts go through insert_row and build
 * the returned Source from the arguments and the new row id, without reading the row back. Simple
 * changes by id go through change_row, where zero changed rows is an error, or change_row_if_any,
 * where it is not.
 */
#include "persistence/sources/write.hpp"

#include "persistence/db/database.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/db/unix_now.hpp"
#include "support/error.hpp"
#include "support/log.hpp"
#include "support/url_redaction.hpp"

namespace quillmoor::persistence::sources {

namespace {

using support::json::Json;

// The JSON writer refuses text that is not UTF-8; that becomes the message.
MessageResult<std::string> json_text(const Json& value) {
    try {
        return value.dump();
    } catch (const Json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

// An empty list becomes nullopt, which is stored as NULL instead of the text "[]"; the patterns
// *.tmp and .git become ["*.tmp",".git"].
MessageResult<std::optional<std::string>> patterns_text(const std::vector<std::string>& patterns) {
    if (patterns.empty()) return std::optional<std::string>{};
    return std::optional(TRY(json_text(Json(patterns))));
}

// Runs one INSERT and reads its row id while still holding the writer.
template <class... Args>
MessageResult<std::int64_t> insert_row(const store::Database& db, std::string_view sql, const Args&... args) {
    // The last row id belongs to the connection and moves with later inserts on it. Reading it in
    // a second callback could return the id of another writer's row.
    auto id = db.with_connection_mut([&](Connection& conn) -> DbResult<std::int64_t> {
        TRY(conn.execute(sql, args...));
        return conn.last_insert_rowid();
    });
    if (!id) return std::unexpected(id.error().display());
    return *id;
}

// One UPDATE or DELETE by id; no row changed gives "Source not found".
template <class... Args>
MessageResult<void> change_row(const store::Database& db, std::string_view sql, const Args&... args) {
    auto changed = db.with_connection_mut([&](Connection& conn) { return conn.execute(sql, args...); });
    if (!changed) return std::unexpected(changed.error().display());
    // SQLite counts the rows the WHERE clause matched, even if the new value equals the old one.
    // Renaming a source to its present name therefore still succeeds.
    if (*changed == 0) return std::unexpected(std::string(SOURCE_NOT_FOUND));
    return {};
}

// Like change_row without the zero-row check: an id that is already gone counts as success, while
// SQL errors still come back.
template <class... Args>
MessageResult<void> change_row_if_any(const store::Database& db, std::string_view sql, const Args&... args) {
    auto changed = db.with_connection_mut([&](Connection& conn) { return conn.execute(sql, args...); });
    if (!changed) return std::unexpected(changed.error().display());
    return {};
}

// Fills what the three kinds of source have in common. The caller must still set `kind`, and the
// ignore patterns where there are any; other fields keep their defaults.
Source new_source(std::int64_t id, std::string_view name, std::int64_t created_at) {
    Source source;
    source.id = id;
    source.name = std::string(name);
    source.created_at = created_at;
    return source;
}

// Needs a transaction around it, which delete_all_files_for_source opens: if the second statement
// failed alone, file_count would still count rows that are gone.
DbResult<void> empty_source(Connection& conn, std::int64_t id) {
    TRY(conn.execute("DELETE FROM files WHERE source_id = ?1", id));
    TRY(conn.execute("UPDATE sources SET file_count = ?1 WHERE id = ?2", 0, id));
    return {};
}

} // namespace

MessageResult<Source> insert_local_source(const store::Database& db, std::string_view name, std::string_view path,
                                          const std::vector<std::string>& ignore_patterns) {
    // Read once, so that the stored row and the returned Source carry the same time.
    auto created_at = unix_now();
    auto patterns = TRY(patterns_text(ignore_patterns));
    auto id = TRY(insert_row(db,
                             "INSERT INTO sources (type, name, path, file_count, created_at, ignore_patterns) "
                             "VALUES ('local', ?1, ?2, 0, ?3, ?4)",
                             name, path, created_at, patterns));
    auto source = new_source(id, name, created_at);
    // The returned Source holds the caller's list itself, while the row holds its JSON text or
    // NULL.
    source.ignore_patterns = ignore_patterns;
    source.kind = Source::Local{std::string(path), std::nullopt};
    return source;
}

MessageResult<Source> insert_cloud_source(const store::Database& db, std::string_view name, CloudProvider provider,
                                          std::string_view account_id, std::optional<std::string_view> email) {
    auto created_at = unix_now();
    // The status is written out as 'idle' here, while the local insert leaves that column to the
    // table's default. A missing email is stored as NULL.
    auto id = TRY(insert_row(db,
                             "INSERT INTO sources (type, name, provider, account_id, email, sync_status, file_count, "
                             "created_at) VALUES ('cloud', ?1, ?2, ?3, ?4, 'idle', 0, ?5)",
                             name, models::source::to_str(provider), account_id, email, created_at));
    auto source = new_source(id, name, created_at);
    source.kind = Source::Cloud{provider, std::string(account_id),
                                email ? std::optional<std::string>(*email) : std::nullopt, std::nullopt};
    return source;
}

MessageResult<Source> insert_network_source(const store::Database& db, const NewNetworkSource& share) {
    auto created_at = unix_now();
    // Serialised before the INSERT, so settings that cannot be written as JSON leave no row
    // behind.
    auto config = TRY(json_text(share.connector_config));
    // Network sources share columns with the other kinds: `path` holds the display endpoint and
    // `provider` the protocol. Code that reads these columns has to look at `type` first.
    auto id = TRY(insert_row(db,
                             "INSERT INTO sources (type, name, path, provider, account_id, sync_status, file_count, "
                             "created_at, connector_config, credential_key) "
                             "VALUES ('network', ?1, ?2, ?3, ?4, 'idle', 0, ?5, ?6, ?7)",
                             share.name, share.display_endpoint, share.protocol, share.account_id, created_at, config,
                             share.credential_key));
    auto source = new_source(id, share.name, created_at);
    source.kind = Source::Network{share.protocol, share.account_id,       share.display_endpoint,
                                  std::nullopt,   share.connector_config, share.credential_key};
    return source;
}

MessageResult<void> update_source_name(const store::Database& db, std::int64_t id, std::string_view name) {
    return change_row(db, "UPDATE sources SET name = ?1 WHERE id = ?2", name, id);
}

// Overwrites the three columns together. Passing no credential key therefore clears the stored
// one, so a caller that wants to keep it must pass it again.
MessageResult<void> update_network_source_config(const store::Database& db, std::int64_t id, std::string_view name,
                                                 const support::json::Json& connector_config,
                                                 std::optional<std::string_view> credential_key) {
    auto config = TRY(json_text(connector_config));
    return change_row_if_any(db,
                             "UPDATE sources SET name = ?1, connector_config = ?2, credential_key = ?3 WHERE id = ?4",
                             name, config, credential_key, id);
}

MessageResult<void> update_source_ignore_patterns(const store::Database& db, std::int64_t id,
                                                  const std::vector<std::string>& patterns) {
    // An empty list clears the stored patterns. Unlike the network settings update, a missing
    // source is an error here.
    auto text = TRY(patterns_text(patterns));
    return change_row(db, "UPDATE sources SET ignore_patterns = ?1 WHERE id = ?2", text, id);
}

MessageResult<void> update_source_sync_status(const store::Database& db, std::int64_t id, SyncStatus status,
                                              std::optional<std::string_view> error) {
    // Writes the new status whatever the present one is. A missing source returns from this line,
    // so its error text is not logged.
    TRY(change_row(db, "UPDATE sources SET sync_status = ?1 WHERE id = ?2", models::source::to_str(status), id));
    if (error)
        support::log::get("quillmoor_lib::persistence::store")
            ->error("Source {} sync error: {}", id, support::redact_urls(*error));
    return {};
}

MessageResult<bool> claim_sync_status(const store::Database& db, std::int64_t id) {
    const auto syncing = models::source::to_str(SyncStatus::Syncing);
    auto changed = db.with_connection_mut([&](Connection& conn) {
        // ?1 is both the value written and the value excluded. The first start changes one row and
        // gets true; a second one finds "syncing", changes none and gets false.
        return conn.execute("UPDATE sources SET sync_status = ?1 WHERE id = ?2 AND sync_status IS NOT ?1", syncing, id);
    });
    if (!changed) return std::unexpected(changed.error().display());
    return *changed == 1;
}

// Leaves the status and last_synced_at as they are; nullopt clears the cursor.
MessageResult<void> update_source_delta_token(const store::Database& db, std::int64_t id,
                                              std::optional<std::string_view> token) {
    return change_row_if_any(db, "UPDATE sources SET delta_token = ?1 WHERE id = ?2", token, id);
}

MessageResult<void> update_source_delta_token_after_sync(const store::Database& db, std::int64_t id,
                                                         std::optional<std::string_view> token) {
    // A source being removed stays so: its run must not bring it back.
    return change_row(db,
                      "UPDATE sources SET delta_token = ?1, last_synced_at = ?2, sync_status = ?3 WHERE id = ?4 "
                      "AND sync_status IS NOT ?5",
                      token, unix_now(), models::source::to_str(SyncStatus::Idle), id,
                      models::source::to_str(SyncStatus::Removing));
}

// A share or account whose first run never finished holds only part of its
// rows: "error" shows it as not synchronised, and the scheduler takes
// sources in error again on its first pass.
MessageResult<std::int64_t> reset_stale_syncing_sources(const store::Database& db) {
    // With last_synced_at NULL, a cloud or network source becomes "error" and a local one "idle";
    // with a time stored, any kind becomes "idle". The WHERE clause looks at the status alone and
    // cannot tell an interrupted run from a live one, so this has to run before synchronisation
    // starts. Clearing the cursor keeps the next run from continuing after changes that the broken
    // run may not have stored.
    auto changed = db.with_connection_mut([&](Connection& conn) {
        return conn.execute("UPDATE sources SET sync_status = CASE WHEN last_synced_at IS NULL AND type <> 'local' "
                            "THEN ?1 ELSE ?2 END, delta_token = NULL WHERE sync_status = ?3",
                            models::source::to_str(SyncStatus::Error), models::source::to_str(SyncStatus::Idle),
                            models::source::to_str(SyncStatus::Syncing));
    });
    if (!changed) return std::unexpected(changed.error().display());
    return *changed;
}

MessageResult<void> delete_all_files_for_source(const store::Database& db, std::int64_t id) {
    // For an id without a source both statements change nothing, and the call still succeeds.
    auto emptied = db.with_connection_mut(
        [&](Connection& conn) { return in_transaction(conn, [&](Connection& c) { return empty_source(c, id); }); });
    if (!emptied) return std::unexpected(emptied.error().display());
    return {};
}

MessageResult<void> delete_source(const store::Database& db, std::int64_t id) {
    // A second deletion of the same id reports "Source not found".
    return change_row(db, "DELETE FROM sources WHERE id = ?1", id);
}

} // namespace quillmoor::persistence::sources
