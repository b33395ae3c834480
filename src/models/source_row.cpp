// Mapping a `sources` row to a Source. Columns are read in a fixed order so
// that a row with several bad columns always reports the same one: the shared
// columns first, then the variant's own.

#include "models/source.hpp"

#include "support/error.hpp"

namespace quillmoor::models::source {

namespace {

using row::RowReader;
using row::RowResult;
using support::json::Json;

// Positions in SOURCE_COLUMNS and SOURCE_COLUMN_NAMES, so CREDENTIAL_KEY is 15, the last of 16. A
// new column has to go in at the same place in all three. The enumeration is unscoped so that its
// values convert to the reader's std::size_t index.
enum Column : std::size_t {
    ID,
    TYPE,
    NAME,
    PATH,
    PROVIDER,
    ACCOUNT_ID,
    EMAIL,
    DELTA_TOKEN,
    SYNC_STATUS,
    FILE_COUNT,
    LAST_SYNCED_AT,
    CREATED_AT,
    IGNORE_PATTERNS,
    LAST_INDEX_DURATION_MS,
    CONNECTOR_CONFIG,
    CREDENTIAL_KEY,
};

// Anything but a JSON array of strings reads as no patterns.
std::vector<std::string> parse_ignore_patterns(const std::optional<std::string>& text) {
    if (!text) return {};
    // With exceptions off, malformed text gives a discarded value, which is not an array and so
    // ends in the check below.
    Json parsed = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_array()) return {};
    std::vector<std::string> patterns;
    for (const auto& item : parsed) {
        // One item of another type drops the patterns already collected: ["*.tmp", 3] reads as an
        // empty list, not as one pattern.
        if (!item.is_string()) return {};
        patterns.push_back(item.get<std::string>());
    }
    return patterns;
}

// Text that does not parse reads as JSON null.
Json parse_connector_config(const std::optional<std::string>& text) {
    if (!text) return nullptr;
    Json parsed = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
    return parsed.is_discarded() ? Json(nullptr) : parsed;
}

// NULL, a non-text value and an unknown text all read as Idle; the read fails only when the row is
// too short to have the column.
RowResult<SyncStatus> read_sync_status(const RowReader& row) {
    auto text = TRY(row.text_if_any(SYNC_STATUS));
    if (!text) return SyncStatus::Idle;
    return sync_status_from_str(*text).value_or(SyncStatus::Idle);
}

// The duration comes in already read, since from_row takes it with the shared columns; a bad
// duration is thus reported ahead of a bad path.
RowResult<Source::Local> read_local(const RowReader& row, std::optional<std::int64_t> duration_ms) {
    Source::Local local;
    local.path = TRY(row.text(PATH));
    local.last_index_duration_ms = duration_ms;
    return local;
}

RowResult<Source::Cloud> read_cloud(const RowReader& row) {
    Source::Cloud cloud;
    auto provider = TRY(row.text_if_any(PROVIDER));
    // An absent or unknown provider falls back to OneDrive instead of failing the row.
    cloud.provider =
        provider ? cloud_provider_from_str(*provider).value_or(CloudProvider::OneDrive) : CloudProvider::OneDrive;
    cloud.account_id = TRY(row.text(ACCOUNT_ID));
    cloud.email = TRY(row.optional_text(EMAIL));
    cloud.delta_token = TRY(row.optional_text(DELTA_TOKEN));
    return cloud;
}

RowResult<Source::Network> read_network(const RowReader& row) {
    Source::Network network;
    // Strict, unlike the cloud provider: the protocol has no fallback, so a NULL here fails the
    // row.
    network.protocol = TRY(row.text(PROVIDER));
    network.account_id = TRY(row.text(ACCOUNT_ID));
    network.display_endpoint = TRY(row.text(PATH));
    network.delta_token = TRY(row.optional_text(DELTA_TOKEN));
    return network;
}

// The sync status sits between a network row's cursor and its settings in
// the reading order, so the settings are read after it.
RowResult<void> read_network_settings(const RowReader& row, Source::Network& network) {
    network.connector_config = parse_connector_config(TRY(row.text_if_any(CONNECTOR_CONFIG)));
    network.credential_key = TRY(row.optional_text(CREDENTIAL_KEY));
    return {};
}

// Fills `kind` and `sync_status`, the two members from_row leaves to it. The status is read after
// the variant's own columns, so a cloud row with a bad account_id reports that column first.
RowResult<void> read_variant(const RowReader& row, const std::string& type, Source& source,
                             std::optional<std::int64_t> duration_ms) {
    if (type == "local") {
        source.kind = TRY(read_local(row, duration_ms));
        source.sync_status = TRY(read_sync_status(row));
    } else if (type == "cloud") {
        source.kind = TRY(read_cloud(row));
        source.sync_status = TRY(read_sync_status(row));
    } else if (type == "network") {
        auto network = TRY(read_network(row));
        source.sync_status = TRY(read_sync_status(row));
        TRY(read_network_settings(row, network));
        // Moved in last because the settings are still being added to the local record after the
        // status is read.
        source.kind = std::move(network);
    } else {
        // An unknown type is itself text, so the error names Text as the class found: "Invalid
        // column type Text at index: 1, name: type".
        return std::unexpected(row.type_error(TYPE, row::StorageClass::Text));
    }
    return {};
}

} // namespace

RowResult<Source> Source::from_row(std::span<const row::Value> values) {
    RowReader row(values, SOURCE_COLUMN_NAMES);
    Source source;
    source.id = TRY(row.integer(ID));
    auto type = TRY(row.text(TYPE));
    source.name = TRY(row.text(NAME));
    source.file_count = TRY(row.integer(FILE_COUNT));
    source.last_synced_at = TRY(row.optional_integer(LAST_SYNCED_AT));
    source.created_at = TRY(row.integer(CREATED_AT));
    source.ignore_patterns = parse_ignore_patterns(TRY(row.text_if_any(IGNORE_PATTERNS)));
    // Read for every kind of source although only a local one keeps it, so a text value here fails
    // a cloud row as well.
    auto duration_ms = TRY(row.optional_integer(LAST_INDEX_DURATION_MS));
    TRY(read_variant(row, type, source, duration_ms));
    return source;
}

RowResult<Source> Source::from_row(sqlite3_stmt* statement) {
    // The reader only holds a span over these values, so they need a named owner until from_row
    // returns; the Source has its own copies by then.
    auto values = row::read_values(statement);
    return from_row(values);
}

} // namespace quillmoor::models::source
