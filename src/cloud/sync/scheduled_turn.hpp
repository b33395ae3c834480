#pragma once

// The turn of one cloud source within a pass of the background
// synchronisation: claimed in one statement (a command may hold it), run,
// and its outcome recorded; "error" never hides "auth_required".

#include <asio/awaitable.hpp>

#include "cloud/sync/delta_sync.hpp"
#include "cloud/sync/sync_cancellation.hpp"
#include "models/source.hpp"

namespace quillmoor::cloud::sync {

asio::awaitable<void> scheduled_cloud_turn(SyncContext context, std::shared_ptr<SyncCancellation> cancellation,
                                           models::source::Source source);

} // namespace quillmoor::cloud::sync
