#pragma once

// Waiting for index runs of a source to wind down. A cancelled run stops at
// its next check, which is normally within one chunk; a run stuck in a hung
// file system may take much longer, so every wait has a limit, after which
// the waiter goes on (the catalogue's foreign keys still keep rows of a
// removed source from coming back).

#include <chrono>
#include <cstdint>

#include <asio/awaitable.hpp>

#include "indexer/task_manager.hpp"

namespace quillmoor::commands::source {

// How long work waits for the runs it must not overlap.
inline constexpr std::chrono::seconds RUN_WIND_DOWN_LIMIT{30};

// Until no run of the lease's source that began before it is alive; false
// when the limit passed first.
asio::awaitable<bool> wait_for_earlier_runs(const indexer::task_manager::IndexingTaskManager& tasks,
                                            const indexer::task_manager::RunLease& lease);

// Until no run of the source is alive; false when the limit passed first.
asio::awaitable<bool> wait_for_runs_to_end(const indexer::task_manager::IndexingTaskManager& tasks,
                                           std::int64_t source_id);

} // namespace quillmoor::commands::source
