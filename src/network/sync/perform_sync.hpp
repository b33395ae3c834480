#pragma once

// One synchronisation run of a network source: the connector's batches are
// written as they arrive, and after a complete listing whatever the share no
// longer holds is removed, except inside subtrees the connector vouched for.

#include <cstdint>
#include <expected>
#include <memory>

#include <asio/awaitable.hpp>

#include "cloud/sync/cancellation_token.hpp"
#include "cloud/sync/change_batch.hpp"
#include "models/source.hpp"
#include "network/connector/connector.hpp"
#include "network/retry/retry.hpp"
#include "network/sync/sync_error.hpp"
#include "network/sync/sync_support.hpp"
#include "persistence/db/database.hpp"

namespace quillmoor::support {
class Runtime;
}

namespace quillmoor::network::sync {

// Every log line of a run goes here.
inline constexpr const char* SYNC_LOG_TARGET = "quillmoor_lib::network::sync";

inline constexpr const char* CLOUD_SYNC_STARTED = "cloud-sync-started";
inline constexpr const char* CLOUD_SYNC_PROGRESS = "cloud-sync-progress";
inline constexpr const char* CLOUD_SYNC_COMPLETED = "cloud-sync-completed";

// What a run works with besides the source and its connector.
struct SyncEnvironment {
    support::Runtime* runtime = nullptr; // catalogue work goes through its blocking pool
    persistence::store::Database db;
    std::shared_ptr<events::EventEmitter> emitter;
    SecretReader read_secret;
    // The pause between attempts; empty: the real timer, cut short by the
    // run's cancellation.
    retry::Sleeper sleep;
};

using SyncCounts = cloud::sync::SyncCounters;
using SyncOutcome = std::expected<SyncCounts, NetworkSyncError>;

// Runs one synchronisation. Emits "cloud-sync-started", "-progress" after
// each batch, "-completed" at the end and "cloud-sync-error" on a share or
// catalogue failure; a successful run stores the cursor, the time and
// "idle". Cancellation stops the request in flight and the pause between
// attempts, and is seen again between batches; the batch being written is
// finished. The source's status on other exits is the caller's.
asio::awaitable<SyncOutcome> perform_network_sync(SyncEnvironment env, models::source::Source source,
                                                  std::shared_ptr<connector::NetworkConnector> connector,
                                                  cloud::sync::CancellationToken cancel);

} // namespace quillmoor::network::sync
