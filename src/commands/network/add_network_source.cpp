// "add_network_source": tests the submitted settings, keeps the secrets in
// the secret store and the rest in the catalogue, announces the source and
// starts its first synchronisation. A share whose source was left
// "disconnected" is reconnected in place.
//
// The secret entry is keyed by the share's identity, so a reconnect, or a
// second add of the same share racing this one, finds an entry there
// already. What was there is kept aside and put back when this call fails:
// a call removes only an entry it created, and an old source never loses
// its secrets to a failed update.

#include <optional>

#include "cloud/credentials/credentials.hpp"
#include "commands/command_registry.hpp"
#include "commands/network/network_commands.hpp"
#include "commands/network/segregate.hpp"
#include "commands/source/network_course.hpp"
#include "models/add_source_result.hpp"
#include "network/connector/connector.hpp"
#include "network/registry/registry.hpp"
#include "network/types/credential_key.hpp"
#include "persistence/sources/pinned_key.hpp"
#include "persistence/sources/sources.hpp"
#include "persistence/sources/write.hpp"
#include "support/events.hpp"
#include "support/log.hpp"
#include "support/utf8.hpp"

namespace quillmoor::commands::network {

namespace {

namespace net = ::quillmoor::network;
namespace sources = persistence::sources;
using models::AddSourceResult;
using models::source::Source;
using models::source::SyncStatus;

inline constexpr const char* SOURCE_ADDED = "source-added";

// The secrets entry as it was before this call wrote it.
class SecretEntry {
public:
    // Reads what is stored under `key` now (nothing when the read fails), then writes `secrets`.
    static std::expected<SecretEntry, std::string> replace(std::string key, const support::json::Json& secrets) {
        SecretEntry entry;
        entry.m_key = std::move(key);
        if (auto before = cloud::credentials::get_secret_json(entry.m_key)) entry.m_before = std::move(*before);
        auto stored = cloud::credentials::store_secret_json(entry.m_key, secrets);
        // The secret store's own sentence ("The keyring is locked: ...").
        if (!stored) return std::unexpected(stored.error().text.value_or(stored.error().display()));
        return entry;
    }

    // Puts back what was there, or removes the entry this call created.
    void undo() const {
        if (m_before)
            (void)cloud::credentials::store_secret_json(m_key, *m_before);
        else
            cloud::credentials::delete_credential(m_key);
    }

    const std::string& key() const { return m_key; }

private:
    std::string m_key;
    std::optional<support::json::Json> m_before;
};

std::string source_name(const std::optional<std::string>& given, const std::string& display) {
    if (given) {
        auto trimmed = support::utf8::trim_white_space(*given);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return display;
}

struct Submitted {
    std::string protocol;
    std::string name;
    net::connector::EndpointIdentity identity;
    net::types::SegregatedSettings settings;
};

std::expected<Source, std::string> insert_new(const persistence::store::Database& db, const Submitted& share,
                                              const SecretEntry& secret) {
    auto inserted = sources::insert_network_source(db, {share.name, share.protocol, share.identity.canonical,
                                                        share.identity.display, share.settings.config, secret.key()});
    if (!inserted) {
        secret.undo();
        return std::unexpected(inserted.error());
    }
    auto claimed = sources::update_source_sync_status(db, inserted->id, SyncStatus::Syncing, std::nullopt);
    if (!claimed) {
        secret.undo();
        (void)sources::delete_source(db, inserted->id);
        return std::unexpected(claimed.error());
    }
    return std::move(*inserted);
}

std::expected<Source, std::string> reconnect(const persistence::store::Database& db, const Source& existing,
                                             const Submitted& share, const SecretEntry& secret) {
    auto updated =
        sources::update_network_source_config(db, existing.id, share.name, share.settings.config, secret.key());
    if (!updated) {
        secret.undo();
        return std::unexpected(updated.error());
    }
    TRY(sources::update_source_sync_status(db, existing.id, SyncStatus::Syncing, std::nullopt));
    auto current = TRY(sources::get_source(db, existing.id));
    if (!current) return std::unexpected("Source not found after reconnect");
    return std::move(*current);
}

// A disconnected share, or one in error with a kept server key (refused,
// perhaps, because the key changed), is added again over its own row: the
// submitted settings replace the stored ones, the kept key with them, so
// the first trusted answer keeps the new key and the rows stay.
bool reconnects(const Source& existing) {
    if (existing.sync_status == SyncStatus::Disconnected) return true;
    const auto* network = existing.network();
    return network && existing.sync_status == SyncStatus::Error &&
           network->connector_config.contains(sources::PINNED_KEY_FIELD);
}

asio::awaitable<CommandOutput> add_network_source(CommandCall call) {
    CO_TRY_ASSIGN(auto protocol, call.arg<std::string>("protocol"));
    CO_TRY_ASSIGN(auto config, call.arg<support::json::Json>("config"));
    CO_TRY_ASSIGN(auto secrets, call.arg<support::json::Json>("secrets"));
    CO_TRY_ASSIGN(auto given_name, call.arg<std::optional<std::string>>("name"));
    CO_TRY_ASSIGN(auto work, source::network_work(call));
    auto found = work.registry->get(protocol);
    if (!found) co_return std::unexpected(found.error().display());
    auto connector = *found;

    Submitted share{protocol, {}, {}, segregate_submitted(connector->descriptor(), config, secrets)};
    share.identity = connector->endpoint_identity(share.settings.config);
    CO_TRY_ASSIGN(auto existing, sources::get_source_by_account_id(work.db, share.identity.canonical));
    if (existing && !reconnects(*existing))
        co_return nlohmann::ordered_json(AddSourceResult::already_exists(share.identity.display, *existing));

    net::connector::ConnectionContext test_context{std::nullopt, share.settings.config, share.settings.secrets};
    auto testing = connector->test_connection(test_context);
    auto probe = co_await std::move(testing);
    if (!probe) {
        support::log::get(LOG_TARGET)
            ->warn("add_network_source: connection test failed for {}: {}", protocol, probe.error().display());
        co_return std::unexpected(probe.error().display());
    }
    // The key the test met is the one the share is trusted with: the first
    // synchronisation is held to it rather than trusting its own first answer.
    if (auto key = test_context.server_key->pin();
        key && share.settings.config.is_object() && !share.settings.config.contains(sources::PINNED_KEY_FIELD))
        share.settings.config[sources::PINNED_KEY_FIELD] = *key;

    share.name = source_name(given_name, share.identity.display);
    auto key = net::types::credential_key_for(protocol, share.identity.canonical);
    CO_TRY_ASSIGN(auto secret, SecretEntry::replace(std::move(key), share.settings.secrets));
    CO_TRY_ASSIGN(auto added,
                  existing ? reconnect(work.db, *existing, share, secret) : insert_new(work.db, share, secret));

    (void)work.emitter->emit(SOURCE_ADDED, nlohmann::ordered_json(added));
    source::spawn_network_sync(work, added, connector);
    co_return nlohmann::ordered_json(AddSourceResult::success(std::move(added)));
}

} // namespace

void register_add_network_source(CommandRegistry& registry) {
    registry.add_catalogue("add_network_source", add_network_source);
}

} // namespace quillmoor::commands::network
