#pragma once

// The record of one catalogued source (a local folder, a cloud account or a
// network share) and its two enumerations. A Source is built from a `sources`
// row by `Source::from_row` or directly by the store's inserts, and is only
// ever written as JSON, never read from it.
//
// Row mapping takes the row as plain values (`models::row::Value`, one per
// column, storage class kept) so that it needs no connection: the store calls
// `Source::from_row(statement)` on a stepped statement, or copies the values
// with `row::read_values` and calls the span overload.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "models/sql_row.hpp"
#include "support/json.hpp"

struct sqlite3_stmt;

namespace quillmoor::models::source {

// A source's synchronisation state; one text form in the catalogue and in JSON.
// Unavailable: a local source whose volume is not connected; its rows are kept.
enum class SyncStatus { Idle, Syncing, Error, AuthRequired, Disconnected, Removing, Unavailable };

// "idle", "syncing", "error", "auth_required", "disconnected", "removing", "unavailable".
std::string_view to_str(SyncStatus status);
// The enumerator's name ("AuthRequired"), for logs.
std::string_view debug_name(SyncStatus status);
// The status whose text equals `text` exactly, or nothing.
std::optional<SyncStatus> sync_status_from_str(std::string_view text);

// The cloud storage service of a cloud source.
enum class CloudProvider { OneDrive, Dropbox };

// "onedrive" or "dropbox".
std::string_view to_str(CloudProvider provider);
// The provider whose text equals `text` exactly, or nothing.
std::optional<CloudProvider> cloud_provider_from_str(std::string_view text);

template <class BasicJson> void to_json(BasicJson& j, const SyncStatus& status) { j = to_str(status); }
template <class BasicJson> void to_json(BasicJson& j, const CloudProvider& provider) { j = to_str(provider); }

// The select list every source query uses, in the order `from_row` maps.
inline constexpr std::string_view SOURCE_COLUMNS =
    "id, type, name, path, provider, account_id, email, delta_token, sync_status, file_count, "
    "last_synced_at, created_at, ignore_patterns, last_index_duration_ms, connector_config, credential_key";

inline constexpr std::array<std::string_view, 16> SOURCE_COLUMN_NAMES = {
    "id",
    "type",
    "name",
    "path",
    "provider",
    "account_id",
    "email",
    "delta_token",
    "sync_status",
    "file_count",
    "last_synced_at",
    "created_at",
    "ignore_patterns",
    "last_index_duration_ms",
    "connector_config",
    "credential_key",
};

struct Source {
    struct Local {
        // The folder's absolute path as stored when the source was added.
        std::string path;
        std::optional<std::int64_t> last_index_duration_ms;
    };
    struct Cloud {
        CloudProvider provider = CloudProvider::OneDrive;
        std::string account_id;
        std::optional<std::string> email;
        std::optional<std::string> delta_token;
    };
    struct Network {
        // The connector protocol's identifier (stored in `provider`).
        std::string protocol;
        // The endpoint's canonical identity, compared for duplicates.
        std::string account_id;
        // The endpoint as shown to the user (stored in `path`).
        std::string display_endpoint;
        std::optional<std::string> delta_token;
        // Connector settings without secrets.
        support::json::Json connector_config;
        // Secret store account holding the share's secrets.
        std::optional<std::string> credential_key;
    };

    std::int64_t id = 0;
    std::string name;
    // Files rows of the source, archive members included.
    std::int64_t file_count = 0;
    // Unix seconds of the last completed index or synchronisation.
    std::optional<std::int64_t> last_synced_at;
    std::int64_t created_at = 0;
    std::vector<std::string> ignore_patterns;
    SyncStatus sync_status = SyncStatus::Idle;
    std::variant<Local, Cloud, Network> kind;

    // Maps one row of SOURCE_COLUMNS; fails with the first unreadable column.
    static row::RowResult<Source> from_row(std::span<const row::Value> values);
    // The same for the current row of a stepped statement.
    static row::RowResult<Source> from_row(sqlite3_stmt* statement);

    // The variant's tag: "local", "cloud" or "network".
    std::string_view type() const;

    const Local* local() const { return std::get_if<Local>(&kind); }
    const Cloud* cloud() const { return std::get_if<Cloud>(&kind); }
    const Network* network() const { return std::get_if<Network>(&kind); }
};

// The flat interface form: "type" first, then the variant's keys in their fixed
// order. The delta token, connector settings and credential key are never written.
void to_json(support::json::OrderedJson& j, const Source& source);

} // namespace quillmoor::models::source

namespace quillmoor::support::json {

// Accepts exactly "onedrive" or "dropbox".
template <> struct Decoder<models::source::CloudProvider> {
    static DecodeResult<models::source::CloudProvider> decode(const Json& value);
};

} // namespace quillmoor::support::json
