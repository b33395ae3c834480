/*
 * Compares a source's stored folders with the directories of a walk and writes the difference back
 * in chunks. The diff is computed first and touches no rows; applying it removes and then upserts
 * through one shared chunk loop. That loop calls the progress callback, for which the reporter
 * here thins the calls into events. The walk list must be complete, since a stored path missing
 * from it is queued for removal.
 */
#include "indexer/source_sync/folder_tracking.hpp"

#include <span>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>

#include "indexer/source_sync/env_millis.hpp"
#include "indexer/source_sync/progress_events.hpp"
#include "persistence/db/database.hpp"
#include "support/events.hpp"

namespace quillmoor::indexer::source_sync {

namespace {

constexpr std::chrono::milliseconds FOLDER_PROGRESS_INTERVAL{50};

std::int64_t now_unix_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Writes `items` in chunks with `write(chunk)`, reporting and pausing after each.
template <class T, class Write>
std::expected<void, std::string> write_in_chunks(std::span<const T> items, Write write, std::uint64_t& done,
                                                 std::uint64_t total, const FolderProgress& progress,
                                                 std::optional<std::chrono::milliseconds> pause) {
    // 2500 items go out as 1000, 1000 and 500; an empty span writes and reports nothing.
    while (!items.empty()) {
        auto chunk = items.first(std::min(items.size(), FOLDER_ROWS_PER_TRANSACTION));
        // Leaving before `done` grows keeps the count to rows whose write succeeded.
        if (auto written = write(chunk); !written) return std::unexpected(written.error().display());
        done += chunk.size();
        if (progress) progress(done, total);
        if (pause) std::this_thread::sleep_for(*pause);
        items = items.subspan(chunk.size());
    }
    return {};
}

} // namespace

std::expected<FolderDiff, std::string> compute_folder_diff(const persistence::store::Database& db,
                                                           std::int64_t source_id,
                                                           const std::vector<walker::DirectoryEntry>& directories) {
    auto snapshot = persistence::folders::load_folder_snapshot(db, source_id);
    if (!snapshot) return std::unexpected(snapshot.error().display());
    FolderDiff diff;
    std::unordered_set<std::string_view> walked;
    walked.reserve(directories.size());
    for (const auto& dir : directories) {
        // The set holds views into `directories`, so that vector must stay unchanged while the set
        // is in use.
        if (!walked.insert(dir.path).second) continue;
        // A folder already stored is written again when the snapshot marks its parent link for
        // repair.
        if (!snapshot->paths.contains(dir.path) || snapshot->needs_parent_repair.contains(dir.path))
            diff.to_upsert.push_back({dir.name, dir.path});
    }
    // With no walked directories at all, every stored path lands here.
    for (const auto& path : snapshot->paths)
        if (!walked.contains(path)) diff.to_remove.push_back(path);
    return diff;
}

std::expected<void, std::string> apply_folder_diff(const persistence::store::Database& db, std::int64_t source_id,
                                                   const FolderDiff& diff, const FolderProgress& progress) {
    // One total spans both passes: 1500 removals and 200 upserts report 1000/1700, 1500/1700, then
    // 1700/1700.
    std::uint64_t total = diff.size();
    if (total == 0) return {};
    auto pause = pause_from_env("QUILLMOOR_FOLDER_DEBUG_DELAY_MS");
    std::uint64_t done = 0;
    auto removed = write_in_chunks<std::string>(
        diff.to_remove,
        [&](std::span<const std::string> chunk) {
            return persistence::folders::remove_folder_paths(db, source_id, chunk);
        },
        done, total, progress, pause);
    if (!removed) return removed;
    // Read once, so all chunks of the pass carry the same creation time.
    std::int64_t created_at = now_unix_seconds();
    return write_in_chunks<persistence::folders::FolderRow>(
        diff.to_upsert,
        [&](std::span<const persistence::folders::FolderRow> chunk) {
            return persistence::folders::upsert_folder_rows(db, source_id, chunk, created_at);
        },
        done, total, progress, pause);
}

FolderProgressReporter::FolderProgressReporter(std::shared_ptr<events::EventEmitter> emitter, std::int64_t source_id,
                                               std::uint64_t file_count)
    : m_emitter(std::move(emitter)), m_source_id(source_id), m_file_count(file_count),
      m_last_emission(std::chrono::steady_clock::now()) {}

// Without this, time the task spent waiting to start would count towards the interval.
void FolderProgressReporter::restart_clock() { m_last_emission = std::chrono::steady_clock::now(); }

void FolderProgressReporter::operator()(std::uint64_t done, std::uint64_t total) {
    auto now = std::chrono::steady_clock::now();
    // The final call passes even inside the interval, otherwise the shown count could stop short
    // of the total.
    if (now - m_last_emission < FOLDER_PROGRESS_INTERVAL && done != total) return;
    m_last_emission = now;
    auto progress = progress_of(m_source_id, m_file_count);
    // The file count stays at its full value here; only the text below moves during the folder
    // pass.
    progress.files_total = m_file_count;
    progress.current_archive = fmt::format("Tracking folders ({}/{})", done, total);
    emit_progress(*m_emitter, progress);
}

} // namespace quillmoor::indexer::source_sync
