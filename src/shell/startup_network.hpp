#pragma once

// The share side of start-up: the connector registry, the synchronisation
// tokens and runs the source commands share, and the background scheduler.

#include <memory>

namespace quillmoor {
class DesktopApp;
}
namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::shell {

// Registers the shared objects of remote synchronisation; starts the
// background scheduler unless `start_scheduler` is false (end-to-end runs).
void register_remote_sync(DesktopApp& app, const std::shared_ptr<persistence::store::Database>& db,
                          bool start_scheduler);

} // namespace quillmoor::shell
