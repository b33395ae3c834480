#pragma once

// Removing a source in the background: its files rows in chunks, then its
// folders and the source itself ("Removing files"), then the freed space
// given back with the automatic gated reclaim ("Reclaiming disk space"),
// then "source-removal-result". A source whose removal fails or is cut
// short stays in status "removing" and is removed again at the next start.
// "source-removed" is not sent here: "remove_source" sends it once as the
// removal starts, which is when the interface drops the source, and a
// source in status "removing" is never listed.

#include <cstdint>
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

// Runs one removal on the calling thread. `fallback_count` (the stored file
// count) is the phase estimate when the rows cannot be counted.
void run_source_removal(const store::Database& db, events::EventEmitter& emitter, std::int64_t source_id,
                        std::int64_t fallback_count);

// Runs one removal as a background job that owns copies of the handle and
// emitter ("remove_source" calls this after setting the status).
void start_source_removal(support::Runtime& runtime, store::Database db, std::shared_ptr<events::EventEmitter> emitter,
                          std::int64_t source_id, std::int64_t fallback_count);

// Start-up's entry: one removal job for every source still in status
// "removing". Sources that cannot be read start nothing (logged).
void resume_source_removals(support::Runtime& runtime, const store::Database& db,
                            const std::shared_ptr<events::EventEmitter>& emitter);

} // namespace quillmoor::persistence::reclaim
