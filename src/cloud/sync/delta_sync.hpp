#pragma once

// The delta synchronisation of one Dropbox or OneDrive source: pages
// through the provider's change feed from the stored position, writes each
// page in one transaction, keeps checkpoints, retries passing failures,
// waits out rate limits, starts over when the provider forgot the
// position, gives up after a time without progress, and after a complete
// listing removes what the drive no longer holds.
//
// The caller claims the source ("syncing") and registers the token before,
// and records the final status after; the run itself writes only
// "auth_required", "error" (missing permission) and, at success, "idle".

#include <chrono>
#include <cstdint>
#include <memory>

#include <asio/awaitable.hpp>

#include "cloud/accounts/authenticated.hpp"
#include "cloud/cloud_error.hpp"
#include "cloud/sync/activity.hpp"
#include "cloud/sync/cancellation_token.hpp"
#include "cloud/sync/change_batch.hpp"
#include "models/source.hpp"
#include "persistence/db/database.hpp"

namespace quillmoor::events {
class EventEmitter;
}
namespace quillmoor::support {
class Runtime;
}

namespace quillmoor::cloud::sync {

inline constexpr const char* CLOUD_SYNC_STARTED = "cloud-sync-started";
inline constexpr const char* CLOUD_SYNC_PROGRESS = "cloud-sync-progress";
inline constexpr const char* CLOUD_SYNC_COMPLETED = "cloud-sync-completed";
inline constexpr const char* CLOUD_SYNC_CANCELLED = "cloud-sync-cancelled";

// The totals of one run: added, updated, deleted.
using SyncCounts = SyncCounters;

// The limits of a run, in seconds of the context.
inline constexpr std::int64_t STALL_LIMIT_SECONDS = 300;
inline constexpr std::uint32_t MAX_RETRIES = 3;
inline constexpr std::uint32_t MAX_RATE_LIMITS = 5;
inline constexpr std::uint32_t MAX_POSITION_EXPIRIES = 2;
// The most pages one run reads: 20 million entries at Graph's 200 a page,
// far beyond an account's size, so that only a feed that never ends meets it.
inline constexpr std::uint32_t MAX_PAGES = 100000;
// A rate limit's wait when the provider named none, and the longest one
// honoured: a huge Retry-After must not park the run (the stall limit ends it).
inline constexpr std::uint64_t RATE_LIMIT_WAIT_SECONDS = 60;

// What a run works with. `second` is the length of one second of every
// wait and of the stall limit, so tests run the waits fast.
struct SyncContext {
    persistence::store::Database db;
    std::shared_ptr<events::EventEmitter> emitter;
    support::Runtime* runtime = nullptr;
    std::shared_ptr<SyncActivity> activity; // the menu-bar look; may be null
    accounts::TokenSource tokens;
    std::chrono::milliseconds second{1000};
    std::uint32_t page_limit = MAX_PAGES; // smaller in tests
};

// One run for `source` (its record as read when the run was claimed).
asio::awaitable<types::Result<SyncCounts>> perform_sync(SyncContext context, models::source::Source source,
                                                        CancellationToken cancel);

// Emits "cloud-sync-completed" {sourceId, filesAdded, filesUpdated, filesDeleted}.
void emit_sync_completed(events::EventEmitter& emitter, std::int64_t source_id, const SyncCounts& counts);

// Waits `duration` unless the token fires first; false when it did.
asio::awaitable<bool> wait_unless_cancelled(std::chrono::milliseconds duration, const CancellationToken& cancel);

} // namespace quillmoor::cloud::sync
