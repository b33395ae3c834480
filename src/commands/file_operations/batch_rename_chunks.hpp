#pragma once

// The renames of one batch, carried out chunk by chunk so that the disk, the
// rows and the batch's record never drift apart by more than one chunk: each
// chunk renames its files, then writes their rows and notes the chunk as
// settled in one transaction. A crash leaves at most one chunk whose files
// may be renamed while their rows are not; finishing the batch at the next
// start settles that chunk from what is on disk.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "operations/batch_rename/records.hpp"
#include "operations/claimed_paths.hpp"
#include "persistence/rename_undo/rename_undo.hpp"

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::commands::file_operations {

using operations::batch_rename::UndoEntry;

// Called after each file is tried on disk (with the number tried so far) and
// after each chunk's rows are written; tests throw from it to stop a batch
// where a crash would.
using BatchRenameCheckpoint = std::function<void(std::size_t files_tried, bool rows_written)>;

// Renames handed to one transaction at most.
inline constexpr std::size_t RENAMES_PER_CHUNK = 500;

// Where a file stands while the batch runs.
struct FilePlace {
    std::string name;
    std::string path;
};

// How a file's disk step is carried out: a fresh rename, or one that a crash
// may already have done.
enum class DiskStep { Rename, Resume };

class ChunkedRenames {
public:
    // `planned` in batch order, `places` the current place of every file
    // named there. `journaled` says the record is marked in progress. Each
    // chunk's paths are claimed in `claims` from its first rename until its
    // rows are written.
    ChunkedRenames(const persistence::store::Database& db, operations::lock::ClaimedPaths& claims, std::string undo_id,
                   bool journaled, std::vector<UndoEntry> planned, std::map<std::int64_t, FilePlace> places);

    // Takes the outcomes of the first `settled` renames as the record tells
    // them (those at `failed` positions failed) without touching the disk.
    void replay_settled(std::size_t settled, const std::set<std::size_t>& failed);

    // Carries out the renames from `first` on, chunk by chunk.
    void run_from(std::size_t first, DiskStep step, const BatchRenameCheckpoint& checkpoint);

    const std::vector<UndoEntry>& planned() const { return m_planned; }
    // The actual rename of each planned position, or its failure text.
    const std::vector<std::optional<UndoEntry>>& done() const { return m_done; }
    const std::vector<std::string>& errors() const { return m_errors; }
    // The renames that succeeded, in batch order: the record's final data.
    std::vector<UndoEntry> succeeded() const;

private:
    std::size_t chunk_end(std::size_t start) const;
    operations::lock::ClaimedPaths::Claim claim_chunk(std::size_t start, std::size_t end);
    void rename_one(std::size_t at, DiskStep step, operations::lock::ClaimedPaths::Claim& claim);
    void write_chunk(std::size_t start, std::size_t end);
    std::optional<std::string> new_failures_text();

    const persistence::store::Database& m_db;
    operations::lock::ClaimedPaths& m_claims;
    std::string m_undo_id;
    bool m_journaled;
    std::vector<UndoEntry> m_planned;
    std::map<std::int64_t, FilePlace> m_places;
    std::vector<std::optional<UndoEntry>> m_done;
    std::vector<std::string> m_errors;
    std::vector<std::size_t> m_failed;
    std::size_t m_failed_noted = 0;
};

// An undo batch's tie to the record it reverses.
struct Reversal {
    std::string undo_id;
    std::vector<UndoEntry> entries;
};

// What finishing an undo batch does to the record it reversed: a full undo
// drops it, a partial one keeps the entries of the files that failed, and
// one that renamed nothing leaves it for another try.
std::optional<persistence::rename_undo::ReversedRecordChange>
reversed_record_change(const Reversal& reversal, operations::batch_rename::BatchRenameResult::Type outcome,
                       const std::set<std::int64_t>& failed_files);

// Ends a batch's record: it keeps the renames done (none drops it) and the
// reversed record changes with it. A failure is only logged.
void finish_batch_record(const persistence::store::Database& db, const std::string& undo_id,
                         const std::vector<UndoEntry>& renamed,
                         const std::optional<persistence::rename_undo::ReversedRecordChange>& reversed);

// The answer of a batch refused because its record could not be written
// (`cause`: the catalogue's error text).
std::string unrecorded_batch_text(std::string_view cause);

// The positions of a record's failed renames as stored, and back; text that
// cannot be read gives no positions.
std::string failed_positions_text(const std::vector<std::size_t>& positions);
std::set<std::size_t> parse_failed_positions(const std::string& text);

} // namespace quillmoor::commands::file_operations
