#pragma once

#include <cstdint>
#include <memory>

#include "cloud/sync/cancellation_token.hpp"

namespace quillmoor::cloud::sync {

// The cancellation tokens of the running synchronisations, one per source,
// so a command can stop a synchronisation another task started. A handle:
// copies share one map for the life of the process (the shared state
// "syncCancellation").
//
// Each call holds a mutex only while it edits the map and never waits on
// anything else inside, so it is safe on the io_context threads.
class SyncCancellation {
public:
    SyncCancellation();

    // A fresh token registered for the source. One still registered is
    // replaced without being cancelled: its run goes on unreachable.
    CancellationToken create(std::int64_t source_id) const;

    // Removes the source's token and cancels it; false when none was there.
    bool cancel(std::int64_t source_id) const;

    // Removes the source's token, whichever it is, without cancelling it.
    void remove(std::int64_t source_id) const;

    // Removes the source's token only when it is `own`. A run that ends
    // after a newer run of the same source replaced its token leaves the
    // newer one registered, so that run can still be cancelled.
    void remove_own(std::int64_t source_id, const CancellationToken& own) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace quillmoor::cloud::sync
