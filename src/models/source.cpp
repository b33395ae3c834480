/*
 * Gives a source and its two enumerations their text and JSON forms, and reads the enumerations
 * back from text. The enumerations rest on constant tables: an enumerator's value indexes its
 * text, and a linear search finds the way back. A source is written as one flat object, first the
 * keys common to all kinds, then those from the one writer that fits the variant it holds.
 */
#include "models/source.hpp"

#include "models/json_fields.hpp"
#include "support/error.hpp"

namespace quillmoor::models::source {

namespace {

struct SyncStatusName {
    SyncStatus status;
    std::string_view text;
    std::string_view debug;
};

// Entries must stand in the order of SyncStatus, because to_str and debug_name index by the
// enumerator's value: AuthRequired is 3 and has to be the fourth entry. The search in
// sync_status_from_str reads the status field instead, so it would not reveal a misplaced entry.
constexpr std::array<SyncStatusName, 7> SYNC_STATUS_NAMES = {{
    {SyncStatus::Idle, "idle", "Idle"},
    {SyncStatus::Syncing, "syncing", "Syncing"},
    {SyncStatus::Error, "error", "Error"},
    {SyncStatus::AuthRequired, "auth_required", "AuthRequired"},
    {SyncStatus::Disconnected, "disconnected", "Disconnected"},
    {SyncStatus::Removing, "removing", "Removing"},
    {SyncStatus::Unavailable, "unavailable", "Unavailable"},
}};

// Indexed by CloudProvider's value in to_str and cast back from the index elsewhere, so the order
// must match the enumeration.
constexpr std::array<std::string_view, 2> CLOUD_PROVIDER_TEXTS = {"onedrive", "dropbox"};

using support::json::OrderedJson;

// The order of assignments is the order of keys in the output. Each writer repeats the shared
// fields because their places differ: here syncStatus closes the object, while the other two put
// it before createdAt.
void write_local(OrderedJson& j, const Source& s, const Source::Local& local) {
    j["path"] = local.path;
    j["fileCount"] = s.file_count;
    j["lastSyncedAt"] = nullable(s.last_synced_at);
    j["createdAt"] = s.created_at;
    j["ignorePatterns"] = s.ignore_patterns;
    j["lastIndexDurationMs"] = nullable(local.last_index_duration_ms);
    j["syncStatus"] = s.sync_status;
}

void write_cloud(OrderedJson& j, const Source& s, const Source::Cloud& cloud) {
    j["provider"] = cloud.provider;
    j["accountId"] = cloud.account_id;
    j["email"] = nullable(cloud.email);
    j["fileCount"] = s.file_count;
    j["lastSyncedAt"] = nullable(s.last_synced_at);
    j["syncStatus"] = s.sync_status;
    j["createdAt"] = s.created_at;
    j["ignorePatterns"] = s.ignore_patterns;
}

// A network source's account_id is left out too, whereas the cloud writer sends its own as
// accountId.
void write_network(OrderedJson& j, const Source& s, const Source::Network& network) {
    j["protocol"] = network.protocol;
    j["displayEndpoint"] = network.display_endpoint;
    j["fileCount"] = s.file_count;
    j["lastSyncedAt"] = nullable(s.last_synced_at);
    j["syncStatus"] = s.sync_status;
    j["createdAt"] = s.created_at;
    j["ignorePatterns"] = s.ignore_patterns;
}

} // namespace

std::string_view to_str(SyncStatus status) { return SYNC_STATUS_NAMES[static_cast<std::size_t>(status)].text; }

std::string_view debug_name(SyncStatus status) { return SYNC_STATUS_NAMES[static_cast<std::size_t>(status)].debug; }

std::optional<SyncStatus> sync_status_from_str(std::string_view text) {
    for (const auto& entry : SYNC_STATUS_NAMES)
        if (entry.text == text) return entry.status;
    return std::nullopt;
}

std::string_view to_str(CloudProvider provider) { return CLOUD_PROVIDER_TEXTS[static_cast<std::size_t>(provider)]; }

std::optional<CloudProvider> cloud_provider_from_str(std::string_view text) {
    for (std::size_t i = 0; i < CLOUD_PROVIDER_TEXTS.size(); ++i)
        if (CLOUD_PROVIDER_TEXTS[i] == text) return static_cast<CloudProvider>(i);
    return std::nullopt;
}

std::string_view Source::type() const {
    // Follows the order of the alternatives in `kind`: a Cloud has index 1 and yields "cloud".
    constexpr std::array<std::string_view, 3> TAGS = {"local", "cloud", "network"};
    return TAGS[kind.index()];
}

void to_json(OrderedJson& j, const Source& source) {
    // Starting from a fresh object drops anything j held and makes "type" the first key.
    j = OrderedJson::object();
    j["type"] = source.type();
    j["id"] = source.id;
    j["name"] = source.name;
    // The three accessors look at the same variant, so at most one returns a pointer and a single
    // writer runs.
    if (const auto* local = source.local()) write_local(j, source, *local);
    if (const auto* cloud = source.cloud()) write_cloud(j, source, *cloud);
    if (const auto* network = source.network()) write_network(j, source, *network);
}

} // namespace quillmoor::models::source

namespace quillmoor::support::json {

DecodeResult<models::source::CloudProvider> Decoder<models::source::CloudProvider>::decode(const Json& value) {
    auto index = TRY(variant_index(value, models::source::CLOUD_PROVIDER_TEXTS));
    return static_cast<models::source::CloudProvider>(index);
}

} // namespace quillmoor::support::json
