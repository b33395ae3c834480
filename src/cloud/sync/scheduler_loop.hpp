#pragma once

// The background synchronisation of every cloud and network source: at
// each tick of the period a pass takes the remote sources one at a time.
// A source that failed ("error") is tried again on later passes; one that
// needs a new sign-in ("auth_required"), is syncing or being removed is
// skipped. A new period takes effect at once, with a pass.

#include <cstdint>
#include <functional>
#include <memory>

#include <asio/awaitable.hpp>

#include "cloud/sync/delta_sync.hpp"
#include "cloud/sync/sync_cancellation.hpp"
#include "models/source.hpp"

namespace quillmoor::cloud {
class IntervalChannel;
}

namespace quillmoor::cloud::sync {

// A network source's turn within a pass, given the current period in
// seconds; without one, shares are left to the commands.
using NetworkTurn = std::function<asio::awaitable<void>(models::source::Source, std::uint64_t period_seconds)>;

struct SchedulerSetup {
    SyncContext context;
    std::shared_ptr<SyncCancellation> cancellation;
    std::shared_ptr<IntervalChannel> interval;
    NetworkTurn network_turn;
};

// Starts the loop once on the runtime (a second call only logs), after
// resetting sources an interrupted run left "syncing".
void start_background_sync(SchedulerSetup setup);

// One pass over the stored sources, in name order.
asio::awaitable<void> run_scheduled_pass(const SchedulerSetup& setup, std::uint64_t period_seconds);

} // namespace quillmoor::cloud::sync
