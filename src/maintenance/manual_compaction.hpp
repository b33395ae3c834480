#pragma once

#include <memory>

namespace quillmoor::support {
class Runtime;
}

namespace quillmoor::events {
class EventEmitter;
}
namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::persistence::reclaim {

// The compaction the user asks for: the phase "Compacting database" around
// the manual gated reclaim, then "compaction-result". Reports only through
// events and the log.
void run_manual_compaction(const store::Database& db, events::EventEmitter& emitter);

// Runs it as a background job that owns copies of the handle and emitter.
void start_manual_compaction(support::Runtime& runtime, store::Database db,
                             std::shared_ptr<events::EventEmitter> emitter);

} // namespace quillmoor::persistence::reclaim
