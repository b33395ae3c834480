#pragma once

// The schema work too slow to run while the catalogue opens: three indexes
// over files and one over folders, the parent_path backfills two of them
// need, and one recount of every source's file count. They run after
// start-up on their own thread, phase by phase, each reported with the phase
// events; a phase already done is skipped without a word, a failed phase is
// logged, reported and tried again at the next start, and never stops the
// phases after it.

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

namespace quillmoor::persistence::deferred {

// Runs the five phases in order on the calling thread, then builds the name
// search index (persistence/schema/name_trigrams.hpp); never fails.
void run_deferred_migrations(const store::Database& db, events::EventEmitter& emitter);

// Adds the files rows written since the last catch-up to the name search
// index (after the phases, and after each index run); failures are logged.
void catch_up_name_index(const store::Database& db);

// The same catch-up as a background job on the runtime's blocking pool, so
// that what waits for an index run does not wait for it too.
void start_name_index_catch_up(support::Runtime& runtime, store::Database db);

// The files.parent_path backfill and its index ("Building folder index") alone.
void run_files_parent_path_backfill_migration(const store::Database& db, events::EventEmitter& emitter);

// Start-up's entry: runs the migrations as a background job on the
// runtime's blocking pool; the job owns copies of the handle and the emitter
// and drops them when done.
void start_deferred_migrations(support::Runtime& runtime, store::Database db,
                               std::shared_ptr<events::EventEmitter> emitter);

} // namespace quillmoor::persistence::deferred
