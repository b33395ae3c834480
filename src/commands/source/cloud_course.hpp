#pragma once

// The course every background task around a cloud synchronisation follows:
// the run, its outcome as a stored status, events and log lines, and the
// removal of its own cancellation token. The callers differ only in their
// texts and in what they do before the run.

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "cloud/sync/delta_sync.hpp"
#include "cloud/sync/sync_cancellation.hpp"
#include "models/source.hpp"

namespace quillmoor {
class CommandCall;
}
namespace quillmoor::cloud::credentials {
class CredentialStore;
}

namespace quillmoor::commands::source {

// Tests shorten the waits of a run and point it at their own token store
// by registering this as shared state; the program uses the defaults.
struct CloudSyncSettings {
    std::chrono::milliseconds second{1000};
    cloud::accounts::TokenSource tokens;
    // The pause of a first synchronisation before it claims its source.
    std::chrono::milliseconds first_sync_pause{500};
    std::uint32_t page_limit = cloud::sync::MAX_PAGES;
};

// What a cloud task holds: the run's context and the shared registry.
struct CloudWork {
    cloud::sync::SyncContext sync;
    std::shared_ptr<cloud::sync::SyncCancellation> cancellation;
    std::chrono::milliseconds first_sync_pause{500};
};

// From the call's "db", "app" and "syncCancellation" (and the optional
// menu-bar activity and test settings).
std::expected<CloudWork, std::string> cloud_work(const CommandCall& call);

// The keychain the work's tokens live in: the system's unless a test set one.
cloud::credentials::CredentialStore& credential_store(const CloudWork& work);

// Which task runs the course; each has its own log texts.
enum class CloudTask { OnDemand, Refresh, FullResync, Initial, Reconnection, IgnoreChange };

// Starts the task on the runtime and returns at once. The caller has
// claimed the source and registered `token`, except for the first
// synchronisations, which wait, then claim and register themselves.
void spawn_cloud_course(CloudWork work, CloudTask task, models::source::Source source,
                        std::optional<cloud::sync::CancellationToken> token);

// Claims the source ("syncing") and registers a fresh token; "Sync already
// in progress" when another start holds it.
std::expected<cloud::sync::CancellationToken, std::string> claim_cloud_sync(const CloudWork& work,
                                                                            std::int64_t source_id);

// After "cancel_sync" or a removal cancelled a run: until the source no
// longer shows "syncing", or the limit passes.
asio::awaitable<void> wait_for_sync_to_end(const persistence::store::Database& db, std::int64_t source_id,
                                           std::chrono::milliseconds limit);

} // namespace quillmoor::commands::source
