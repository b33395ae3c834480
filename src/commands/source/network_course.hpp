#pragma once

// The course every synchronisation of a network share follows, whoever
// starts it (the source commands, adding a share, the background
// scheduler): the status is claimed, a cancellation token registered, the
// run started in the background, and its outcome written as the status,
// events and log lines. Runs are tracked per source so that removal can
// wait for a cancelled run to finish writing.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <asio/awaitable.hpp>

#include "cloud/sync/sync_cancellation.hpp"
#include "models/source.hpp"
#include "network/connector/connector.hpp"
#include "network/registry/registry.hpp"
#include "network/retry/retry.hpp"
#include "network/sync/sync_support.hpp"
#include "persistence/db/database.hpp"

namespace quillmoor {
class CommandCall;
}
namespace quillmoor::events {
class EventEmitter;
}
namespace quillmoor::support {
class Runtime;
}

namespace quillmoor::commands::source {

inline constexpr const char* CLOUD_SYNC_CANCELLED = "cloud-sync-cancelled";

// The network synchronisation runs in flight, by source (shared state "networkSyncRuns").
class NetworkSyncRuns {
public:
    void begin(std::int64_t source_id);
    void end(std::int64_t source_id);
    bool running(std::int64_t source_id) const;
    // Returns once no run of the source is in flight, polling on a timer so
    // no thread is held while the run writes its last batch; false when
    // RUN_WIND_DOWN_LIMIT passed first.
    asio::awaitable<bool> wait_for_end(std::int64_t source_id) const;

private:
    mutable std::mutex m_mutex;
    std::map<std::int64_t, int> m_running;
};

// What the network course holds: copies of the shared objects.
struct NetworkWork {
    persistence::store::Database db;
    std::shared_ptr<events::EventEmitter> emitter;
    support::Runtime* runtime = nullptr; // lives as long as the application
    std::shared_ptr<cloud::sync::SyncCancellation> cancellation;
    std::shared_ptr<::quillmoor::network::registry::ConnectorRegistry> registry;
    std::shared_ptr<NetworkSyncRuns> runs;
    ::quillmoor::network::sync::SecretReader read_secret;
    ::quillmoor::network::retry::Sleeper sleep = ::quillmoor::network::retry::timer_sleeper();
};

// The shared "db", "app", "syncCancellation", "registry" and "networkSyncRuns"
// of the call; secrets are read from the secret store on the blocking pool.
std::expected<NetworkWork, std::string> network_work(const CommandCall& call);

// Reads a share's secrets from the system secret store on the blocking pool.
::quillmoor::network::sync::SecretReader keychain_secret_reader(support::Runtime& runtime);

// The share's connector, or the registry's "Unknown network protocol: {}".
std::expected<std::shared_ptr<::quillmoor::network::connector::NetworkConnector>, std::string>
network_connector_for(const NetworkWork& work, const models::source::Source& source);

// Stores "syncing" in one statement; "Sync already in progress" when the
// source was syncing already. Blocking.
std::expected<void, std::string> claim_network_sync(const NetworkWork& work, std::int64_t source_id);

// Registers a fresh token and starts the run in the background; the
// source's status must already be "syncing". The run's end stores "idle"
// (success, cancellation) or "error", emits "cloud-sync-cancelled" or, for a
// catalogue failure, "cloud-sync-error", then "source-counts-changed", and
// removes its own token.
void spawn_network_sync(const NetworkWork& work, models::source::Source source,
                        std::shared_ptr<::quillmoor::network::connector::NetworkConnector> connector);

// The same run awaited in place (the scheduler's pass): token, run, outcome.
asio::awaitable<void>
sync_network_source_now(NetworkWork work, models::source::Source source,
                        std::shared_ptr<::quillmoor::network::connector::NetworkConnector> connector);

} // namespace quillmoor::commands::source
