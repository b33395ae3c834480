#pragma once

// Keeping a local source's `folders` rows in step with the directories one
// finished walk entered: the diff against the stored rows, then removals and
// upserts in chunks of 1000, with "Tracking folders (done/total)" progress.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "indexer/walker/entries.hpp"
#include "persistence/folders/batch.hpp"

namespace quillmoor::events {
class EventEmitter;
}

namespace quillmoor::indexer::source_sync {

inline constexpr std::size_t FOLDER_ROWS_PER_TRANSACTION = 1000;

// The work of one folder pass.
struct FolderDiff {
    std::vector<std::string> to_remove;                     // stored paths the walk no longer reports
    std::vector<persistence::folders::FolderRow> to_upsert; // new folders and folders to re-parent, in walk order

    std::size_t size() const { return to_remove.size() + to_upsert.size(); }
};

// Called with (done, total) after each chunk.
using FolderProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// The stored folders of the source against the walked directories; paths
// compare exactly, and the first occurrence of a repeated path wins.
std::expected<FolderDiff, std::string> compute_folder_diff(const persistence::store::Database& db,
                                                           std::int64_t source_id,
                                                           const std::vector<walker::DirectoryEntry>& directories);

// Writes the diff: removals first, then upserts (created now), each chunk its
// own transaction. A failing chunk ends the pass with its error; the chunks
// before it stay. QUILLMOOR_FOLDER_DEBUG_DELAY_MS pauses after every chunk.
std::expected<void, std::string> apply_folder_diff(const persistence::store::Database& db, std::int64_t source_id,
                                                   const FolderDiff& diff, const FolderProgress& progress);

// The run's folder-progress callback: at most one "indexing-progress" per
// 50 ms, and always the last one (done == total).
class FolderProgressReporter {
public:
    FolderProgressReporter(std::shared_ptr<events::EventEmitter> emitter, std::int64_t source_id,
                           std::uint64_t file_count);

    // Sets the last-emission instant to now (when the tracking task starts).
    void restart_clock();
    void operator()(std::uint64_t done, std::uint64_t total);

private:
    std::shared_ptr<events::EventEmitter> m_emitter;
    std::int64_t m_source_id;
    std::uint64_t m_file_count;
    std::chrono::steady_clock::time_point m_last_emission;
};

} // namespace quillmoor::indexer::source_sync
