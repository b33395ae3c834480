#pragma once

// The background synchronisation of remote sources: at every period a pass
// takes the idle remote sources one after another. A share is synchronised
// at most once every four periods (its connector lists it whole each time);
// cloud accounts take their delta synchronisation. A source that failed is
// tried again on later passes.

#include <cstdint>

#include <asio/awaitable.hpp>

#include "cloud/sync/scheduler.hpp"
#include "commands/source/network_course.hpp"

namespace quillmoor::commands::source {

// Periods between two synchronisations of a share without a change cursor.
inline constexpr std::uint64_t SHARE_PASS_PERIODS = 4;

// Starts the loop once (the record's running flag) on the runtime.
void start_sync_scheduler(const cloud::sync::SyncScheduler& record, NetworkWork work);

// One pass over the remote sources; `now` in Unix seconds.
asio::awaitable<void> run_scheduled_pass(NetworkWork work, std::uint64_t period_seconds, std::int64_t now);

} // namespace quillmoor::commands::source
