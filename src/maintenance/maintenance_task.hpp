#pragma once

#include <chrono>

namespace quillmoor::support {
class Runtime;
}
namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::persistence::maintenance {

// When the periodic pass runs: first `first_delay` after the task starts,
// then every `interval` counted from that first run.
struct MaintenanceSchedule {
    std::chrono::milliseconds first_delay = std::chrono::seconds(120);
    std::chrono::milliseconds interval = std::chrono::seconds(1800);
};

// Start-up's entry: a never-ending task on the async runtime that runs
// run_periodic_maintenance on the blocking pool at every tick, on a fresh
// copy of the handle. Passes never overlap; a failure is logged at warning
// level and the next tick runs as usual.
void spawn_periodic_maintenance(support::Runtime& runtime, const store::Database& db,
                                MaintenanceSchedule schedule = {});

} // namespace quillmoor::persistence::maintenance
