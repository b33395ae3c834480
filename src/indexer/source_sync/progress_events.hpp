#pragma once

// The events of an index run. Every emit failure is ignored: a closed window
// never fails a run.

#include <cstdint>
#include <optional>
#include <string>

#include "models/ids.hpp"
#include "models/indexing_progress.hpp"

namespace quillmoor::events {
class EventEmitter;
}

namespace quillmoor::indexer::source_sync {

inline constexpr const char* INDEXING_PROGRESS = "indexing-progress";
inline constexpr const char* INDEXING_COMPLETE = "indexing-complete";

// The payload of "indexing-complete".
struct IndexingComplete {
    models::SourceId source_id = 0;
    std::uint64_t file_count = 0;
    std::uint64_t duration_ms = 0;
};

// {"sourceId", "fileCount", "durationMs"}.
void to_json(support::json::OrderedJson& j, const IndexingComplete& complete);

void emit_progress(events::EventEmitter& emitter, const models::IndexingProgress& progress);
void emit_complete(events::EventEmitter& emitter, const IndexingComplete& complete);

// A progress record of a source, not complete, without total, error or archive.
models::IndexingProgress progress_of(std::int64_t source_id, std::uint64_t files_discovered);

} // namespace quillmoor::indexer::source_sync
