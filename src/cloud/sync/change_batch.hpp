#pragma once

// Writing one list of remote changes into the catalogue, all in one
// transaction: a failure leaves none of the batch's writes behind.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_set>

#include "cloud/cloud_error.hpp"
#include "cloud/sync/cancellation_token.hpp"
#include "cloud/sync/ignore.hpp"
#include "models/change_item.hpp"

namespace quillmoor::events {
class EventEmitter;
}

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::cloud::sync {

// What one synchronisation has written so far, kept by the caller across
// its batches; a batch only adds.
struct SyncCounters {
    std::uint64_t added = 0;
    std::uint64_t updated = 0;
    std::uint64_t deleted = 0;
    // Files listed again with the values their rows hold: processed, not updated.
    std::uint64_t unchanged = 0;
};

// What a complete listing saw, for the reconciliation that follows it. A
// null set is not collected.
struct SeenEntries {
    std::unordered_set<std::string>* remote_ids = nullptr;
    std::unordered_set<std::string>* folder_paths = nullptr;
};

// Items written in one transaction, holding the catalogue's writer: a page
// larger than this is written in parts, and other writers (another
// account's sync, a command) get their turn between them.
inline constexpr std::size_t ITEMS_PER_TRANSACTION = 2000;

// Applies `changes` in order for the source, each ITEMS_PER_TRANSACTION of
// them in one transaction. Ignored entries (not deletions) are skipped
// without a trace. A failure rolls its transaction back, emits
// "cloud-sync-error" for the source and returns CloudError::Database; the
// counters and sets then still hold what the items before the failure
// added. A source that is gone or being removed gets nothing written, and
// `cancel` (when given) fired between two items rolls back the
// transaction in progress whole: CloudError::Cancelled, no event. The
// parts before stay written; a page is only ever wholly done once its
// position is stored, so the next run reads it again. A synchronisation
// holds Database::begin_bulk_writes() over its batches, so that the log is
// checkpointed between them rather than inside a commit.
types::Result<void> apply_change_batch(const persistence::store::Database& db, events::EventEmitter& emitter,
                                       std::int64_t source_id, std::span<const models::change_item::ChangeItem> changes,
                                       const IgnoreGlobSet* ignore, SyncCounters& counters, SeenEntries seen = {},
                                       const CancellationToken* cancel = nullptr);

} // namespace quillmoor::cloud::sync
