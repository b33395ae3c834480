#pragma once

// One index run of a local source: walk the folder, write its files, bring the
// folder rows in step, record the run, and report "indexing-progress" and
// "indexing-complete". A first index streams chunks into the catalogue as the
// walk finds them; a refresh walks first, then upserts with a new generation
// and sweeps what it did not see.
//
// The run only walks, writes and reports. Its caller registers it with the
// task registry (and builds `cancelled` from the token it gets), completes
// the registration afterwards, sends the source count, sets the sync status
// and starts the folder watcher.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>

#include "indexer/walker/traversal.hpp"
#include "operations/claimed_paths.hpp"
#include "persistence/db/database.hpp"

namespace quillmoor::events {
class EventEmitter;
}

namespace quillmoor::indexer::source_sync {

// The run's result text when its cancellation check stopped it.
inline constexpr const char* CANCELLED = "Cancelled";
// The run's result text when the root cannot be examined.
inline constexpr const char* FOLDER_PATH_NOT_FOUND = "Folder path not found";
// The start of the run's result text when the root's volume seems not to be
// connected (the folder is on another volume or empty): nothing was changed.
inline constexpr std::string_view VOLUME_NOT_CONNECTED = "Volume not connected";

enum class IndexMode {
    FirstIndex, // the source has no file rows: stream inserts, delete nothing
    Refresh,    // upsert everything walked, then sweep what was not seen
};

// What the run needs of the source, as stored for it.
struct IndexRequest {
    std::int64_t source_id = 0;
    std::string root_path;
    std::vector<std::string> ignore_patterns;
    IndexMode mode = IndexMode::FirstIndex;
};

// What the run works with. The emitter is shared because a walk the run has
// given up on (a stall) may still report from the blocking pool for a while.
struct IndexServices {
    std::shared_ptr<events::EventEmitter> emitter;
    persistence::store::Database db;
    asio::thread_pool* blocking = nullptr; // walks and writes run here, one write at a time
    std::function<bool()> cancelled;       // thread-safe; true once the run is to stop
    walker::DirectoryHook directory_hook;  // tests only: runs before each directory is listed
    // The paths running file operations rewrite the rows of: a refresh adds
    // no row there and sweeps none away (absent: none are claimed).
    std::shared_ptr<const operations::lock::ClaimedPaths> claims;
    std::function<void()> before_sweep; // tests only: runs between a refresh's walk and its sweep
};

// Runs one index; the final file count, or the message it ended with
// (exactly "Cancelled" when cancelled). Runs as one task of the async runtime.
asio::awaitable<std::expected<std::uint64_t, std::string>> index_source(IndexServices services, IndexRequest request);

} // namespace quillmoor::indexer::source_sync
