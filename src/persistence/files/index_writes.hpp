#pragma once

// The catalogue writes of one index run on `files` and `sources`. Each write
// is one transaction on the writer connection that moves sources.file_count by
// exactly the rows it adds or removes, so rows and count commit together.
// Errors are the database error's own text.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "models/file_entry.hpp"
#include "persistence/db/error.hpp"

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::persistence::files {

using WriteResult = std::expected<void, std::string>;

// Ids of one archive re-stamp statement.
inline constexpr std::size_t RESTAMP_IDS_PER_STATEMENT = 1000;

// First index: inserts one walk chunk stamped `generation`. A path already
// stored for the source fails the whole call (unique constraint).
WriteResult insert_files_into_db(const store::Database& db, std::int64_t source_id,
                                 std::span<const models::file_entry::FileEntry> entries, std::int64_t generation);

// The stored rows a refresh found as they were. They keep their stamp:
// rewriting every row of a tree that did not change was most of a refresh's
// time, so the sweep is handed their ids instead.
class UnchangedRows {
public:
    void add(std::int64_t id) { m_ids.push_back(id); }
    // Sorts once the last row is added; the ids in ascending order.
    std::span<const std::int64_t> sorted();

private:
    std::vector<std::int64_t> m_ids;
    std::size_t m_sorted = 0;
};

// Refresh: inserts new paths and updates stored ones in place (same id, so
// tags, colour label and archive members stay), stamped `generation`; a
// stored row that matches its entry in every column is not written, only
// noted in `unchanged`.
WriteResult upsert_files_into_db(const store::Database& db, std::int64_t source_id,
                                 std::span<const models::file_entry::FileEntry> entries, std::int64_t generation,
                                 UnchangedRows& unchanged);

// Hands out the next chunk to write inside the same transaction, or none
// to commit. Called on the writer, between two chunks.
using NextChunk = std::function<std::optional<std::span<const models::file_entry::FileEntry>>()>;

// Bulk forms of the two writes above: `first`, then every chunk `next` hands
// out, in one transaction. Each index leaf page a chunk touches is written to
// the log once per transaction, so longer transactions write far less.
WriteResult insert_file_chunks_into_db(const store::Database& db, std::int64_t source_id,
                                       std::span<const models::file_entry::FileEntry> first, const NextChunk& next,
                                       std::int64_t generation);
WriteResult upsert_file_chunks_into_db(const store::Database& db, std::int64_t source_id,
                                       std::span<const models::file_entry::FileEntry> first, const NextChunk& next,
                                       std::int64_t generation, UnchangedRows& unchanged);

// Refresh: stamps the members of the given archives with `generation` so the
// sweep keeps them. An empty list writes nothing.
WriteResult restamp_unchanged_archive_contents(const store::Database& db, std::int64_t source_id,
                                               std::int64_t generation, std::span<const std::int64_t> archive_ids);

// Refresh, for paths whose rows a running file operation writes itself:
// stamps the rows already at `paths` with `generation`, adding none, and
// gives the paths that had no row.
DbResult<std::vector<std::string>> stamp_rows_at(const store::Database& db, std::int64_t source_id,
                                                 std::span<const std::string> paths, std::int64_t generation);

// Rows a sweep keeps whatever their stamp: those at `files`, and those at or
// below each of `trees`.
struct KeptPaths {
    std::vector<std::string> files;
    std::vector<std::string> trees;
};

// Refresh: deletes the source's rows stamped below `generation` whose id is
// at or below `watermark` and that are not among `unchanged`, lowers the
// count by what went (archive members included) and records `generation` as
// the source's current one. The rows `kept()` names, asked inside the
// sweep's transaction, are stamped instead.
WriteResult sweep_stale_files(const store::Database& db, std::int64_t source_id, std::int64_t generation,
                              std::int64_t watermark, UnchangedRows& unchanged,
                              const std::function<KeptPaths()>& kept = {});

// The generation a refresh stamps and the id watermark its sweep stops at.
struct GenerationWatermark {
    std::int64_t generation = 0;
    std::int64_t watermark = 0;
};

// Read at the start of a refresh. The generation is above the source's
// current generation and above every stamp its rows already carry, so rows
// stamped by a refresh whose sweep was skipped (or by a first index that did
// not finish) are still swept when their files are gone. The watermark is the
// highest files id of the whole catalogue (0 when empty). A missing source is
// an error.
DbResult<GenerationWatermark> read_generation_watermark(const store::Database& db, std::int64_t source_id);

// Records a successful run: last_synced_at now, the duration, and (first
// index only) the generation. A source removed meanwhile changes nothing.
DbResult<void> update_source_after_index(const store::Database& db, std::int64_t source_id, std::int64_t duration_ms,
                                         std::optional<std::int64_t> generation);

// The volume the source's root was on at its last whole index (none before
// one recorded it), and recording it.
DbResult<std::optional<std::string>> read_root_volume(const store::Database& db, std::int64_t source_id);
DbResult<void> record_root_volume(const store::Database& db, std::int64_t source_id, std::string_view volume);

} // namespace quillmoor::persistence::files
