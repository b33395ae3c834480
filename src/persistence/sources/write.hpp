#pragma once

// Writing the `sources` table: adding a source of each kind, renaming it,
// its synchronisation state, ignore patterns, emptying and deleting it. Each
// runs on the writer under its lock. Failures come back as one message:
// SQLite's own text (a duplicate account id names the UNIQUE constraint) or
// "Source not found" where an update or delete by id changed no row.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/sources/sources.hpp"
#include "support/json.hpp"

namespace quillmoor::persistence::sources {

using models::source::CloudProvider;
using models::source::SyncStatus;

inline constexpr const char* SOURCE_NOT_FOUND = "Source not found";

// A new local source at `path` (stored as given). Empty patterns store NULL.
MessageResult<Source> insert_local_source(const store::Database& db, std::string_view name, std::string_view path,
                                          const std::vector<std::string>& ignore_patterns);

// A new cloud source for a provider account, starting idle.
MessageResult<Source> insert_cloud_source(const store::Database& db, std::string_view name, CloudProvider provider,
                                          std::string_view account_id, std::optional<std::string_view> email);

// The settings of a new network share (secrets live elsewhere, under `credential_key`).
struct NewNetworkSource {
    std::string name;
    std::string protocol;
    // The endpoint's canonical identity; a second share with the same one is refused.
    std::string account_id;
    std::string display_endpoint;
    support::json::Json connector_config;
    std::optional<std::string> credential_key;
};

// A new network source, starting idle.
MessageResult<Source> insert_network_source(const store::Database& db, const NewNetworkSource& share);

MessageResult<void> update_source_name(const store::Database& db, std::int64_t id, std::string_view name);

// Replaces a share's name, settings and credential key; a missing id is no error.
MessageResult<void> update_network_source_config(const store::Database& db, std::int64_t id, std::string_view name,
                                                 const support::json::Json& connector_config,
                                                 std::optional<std::string_view> credential_key);

// Empty patterns store NULL.
MessageResult<void> update_source_ignore_patterns(const store::Database& db, std::int64_t id,
                                                  const std::vector<std::string>& patterns);

// Sets the status; an error text is logged (its URLs redacted), not stored.
MessageResult<void> update_source_sync_status(const store::Database& db, std::int64_t id, SyncStatus status,
                                              std::optional<std::string_view> error);

// Sets "syncing" unless the source already is: one statement, so two
// starts of one source cannot both win. False when it was syncing already
// (or no such source exists).
MessageResult<bool> claim_sync_status(const store::Database& db, std::int64_t id);

// The change cursor alone; a missing id is no error.
MessageResult<void> update_source_delta_token(const store::Database& db, std::int64_t id,
                                              std::optional<std::string_view> token);

// Ends a synchronisation: the new cursor, last_synced_at now, status idle;
// "Source not found" for a source that is gone or being removed.
MessageResult<void> update_source_delta_token_after_sync(const store::Database& db, std::int64_t id,
                                                         std::optional<std::string_view> token);

// Every source left 'syncing' by an interrupted run has its cursor cleared
// and becomes 'idle', or 'error' when it is a share or cloud account that
// was never synchronised to the end; answers how many.
MessageResult<std::int64_t> reset_stale_syncing_sources(const store::Database& db);

// Removes every files row of the source (tags and labels go with them) and
// sets its count to 0; its folders rows stay.
MessageResult<void> delete_all_files_for_source(const store::Database& db, std::int64_t id);

// Removes the source row; rows referencing it go by the foreign keys.
MessageResult<void> delete_source(const store::Database& db, std::int64_t id);

} // namespace quillmoor::persistence::sources
