/*
 * Builds the progress and completion records of a run, turns them into JSON and hands them to the
 * emitter under the two event names.
 */
#include "indexer/source_sync/progress_events.hpp"

#include "support/events.hpp"

namespace quillmoor::indexer::source_sync {

// The conversion in emit_complete goes through here; starting from an empty object drops whatever
// `j` held.
void to_json(support::json::OrderedJson& j, const IndexingComplete& complete) {
    j = support::json::OrderedJson::object();
    j["sourceId"] = complete.source_id;
    j["fileCount"] = complete.file_count;
    j["durationMs"] = complete.duration_ms;
}

void emit_progress(events::EventEmitter& emitter, const models::IndexingProgress& progress) {
    (void)emitter.emit(INDEXING_PROGRESS, support::json::OrderedJson(progress));
}

void emit_complete(events::EventEmitter& emitter, const IndexingComplete& complete) {
    (void)emitter.emit(INDEXING_COMPLETE, support::json::OrderedJson(complete));
}

// The count is a running total: two chunks of 500 are reported as 500, then 1000.
models::IndexingProgress progress_of(std::int64_t source_id, std::uint64_t files_discovered) {
    models::IndexingProgress progress;
    progress.source_id = source_id;
    progress.files_discovered = files_discovered;
    return progress;
}

} // namespace quillmoor::indexer::source_sync
