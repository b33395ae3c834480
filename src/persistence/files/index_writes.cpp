/*
 * Writes what an index run found into `files` and keeps the source's row in step. A first index
 * only inserts; a refresh reads a new generation and watermark, upserts its entries, restamps the
 * members of unchanged archives and then sweeps. What ties these steps together is the stamp: a
 * row survives the sweep by carrying the run's generation, by being listed in UnchangedRows, or by
 * having an id above the watermark. The sweep must therefore come last, once everything found has
 * been stamped or listed.
 */
#include "persistence/files/index_writes.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "persistence/db/database.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/files/paths.hpp"
#include "persistence/sources/counts.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::files {

namespace {

constexpr const char* INSERT_FILE =
    "INSERT INTO files (source_id, name, extension, path, size, modified_at, is_hidden, is_bundle, archive_id, "
    "parent_path, index_generation)\nVALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
// OR IGNORE turns a path that is already stored into a change count of 0 instead of an error;
// upsert_entries relies on that to choose the update.
constexpr const char* INSERT_FILE_IF_NEW =
    "INSERT OR IGNORE INTO files (source_id, name, extension, path, size, modified_at, is_hidden, is_bundle, "
    "archive_id, parent_path, index_generation)\nVALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, NULL, ?9, ?10)";
// Finds the row by source and path and leaves its id and the columns not named here as they were.
constexpr const char* UPDATE_FILE =
    "UPDATE files SET name = ?1, extension = ?2, size = ?3, modified_at = ?4, is_hidden = ?5, is_bundle = ?6, "
    "parent_path = ?7, index_generation = ?8\nWHERE source_id = ?9 AND path = ?10";
// A refresh mostly meets files that did not change: those are only looked
// up, and nothing of theirs is written.
constexpr const char* FIND_UNCHANGED_FILE =
    "SELECT id FROM files\nWHERE source_id = ?1 AND path = ?2 AND name = ?3 AND extension IS ?4 AND size = ?5 AND "
    "modified_at = ?6 AND is_hidden = ?7 AND is_bundle = ?8 AND parent_path IS ?9";
// There is no filter on archive_id, so archive members are candidates too unless they were
// restamped. The id limit leaves out rows that got a higher id after the refresh read its
// watermark.
constexpr const char* STALE_CANDIDATES =
    "SELECT id FROM files WHERE source_id = ?1 AND index_generation < ?2 AND id <= ?3";
constexpr const char* STALE_CONDITION = "id IN (SELECT id FROM temp.stale_files)";

// Sizes come from off_t, so they always fit.
std::int64_t stored_size(const models::file_entry::FileEntry& entry) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(entry.size, INT64_MAX));
}

WriteResult as_write_result(DbResult<void> result) {
    if (!result) return std::unexpected(result.error().display());
    return {};
}

// Runs `work(conn)` in one transaction on the writer.
template <class F> WriteResult write_in_transaction(const persistence::store::Database& db, F work) {
    // An error returned by `work` passes through in_transaction and reaches the caller as text, so
    // the error code is gone from here on.
    return as_write_result(
        db.with_connection_mut([&](Connection& conn) { return persistence::in_transaction(conn, work); }));
}

// Runs the statement to its end and makes it ready for new bindings.
DbResult<std::int64_t> run_counted(Statement& stmt) {
    // The reset comes before the result is looked at, so a failed run also leaves the statement
    // ready for use.
    auto changed = stmt.execute();
    stmt.reset();
    return changed;
}

DbResult<void> run_once(Statement& stmt) {
    TRY(run_counted(stmt));
    return {};
}

// Adds entries.size() to the count without counting changes. That holds because a plain INSERT
// either adds its one row or fails and leaves the function: 500 entries that get through are 500
// new rows.
DbResult<void> insert_entries(Connection& conn, std::int64_t source_id,
                              std::span<const models::file_entry::FileEntry> entries, std::int64_t generation) {
    auto insert = TRY(conn.prepare(INSERT_FILE));
    for (const auto& e : entries) {
        TRY(insert.bind_all(source_id, e.name, e.extension, e.path, stored_size(e), e.modified_at, e.is_hidden,
                            e.is_bundle, nullptr, parent_path_of(e.path), generation));
        TRY(run_once(insert));
    }
    return persistence::counts::apply_count_delta(conn, source_id, static_cast<std::int64_t>(entries.size()));
}

// An unchanged stored row only takes the new stamp; otherwise insert, and
// only a path that is already stored takes the full update.
DbResult<std::optional<std::int64_t>> find_unchanged(Statement& find) {
    // Three outcomes: an error from the step or the column read, no id when no row matches in
    // every column, or the id of the match. A failed column read is moved into `found` instead of
    // returned at once, so that the reset below is reached on every path.
    auto found = find.step();
    std::optional<std::int64_t> id;
    if (found && *found) {
        auto value = find.get<std::int64_t>(0);
        if (!value)
            found = std::unexpected(std::move(value).error());
        else
            id = *value;
    }
    find.reset();
    if (!found) return std::unexpected(std::move(found).error());
    return id;
}

// Tries the cheapest statement first for each entry. Given one unchanged file, one new file and
// one whose size changed, the first only adds its id to `unchanged`, the second is inserted, the
// third is ignored by the insert and then updated, and the count rises by 1.
DbResult<void> upsert_entries(Connection& conn, std::int64_t source_id,
                              std::span<const models::file_entry::FileEntry> entries, std::int64_t generation,
                              UnchangedRows& unchanged) {
    auto find = TRY(conn.prepare(FIND_UNCHANGED_FILE));
    auto insert = TRY(conn.prepare(INSERT_FILE_IF_NEW));
    auto update = TRY(conn.prepare(UPDATE_FILE));
    std::int64_t inserted = 0;
    for (const auto& e : entries) {
        std::string parent = parent_path_of(e.path);
        // The query compares extension with IS, so an entry without one matches a stored NULL.
        // With "=" the comparison would yield NULL and such files would be rewritten by every
        // refresh.
        TRY(find.bind_all(source_id, e.path, e.name, e.extension, stored_size(e), e.modified_at, e.is_hidden,
                          e.is_bundle, parent));
        if (auto id = TRY(find_unchanged(find))) {
            unchanged.add(*id);
            continue;
        }
        TRY(insert.bind_all(source_id, e.name, e.extension, e.path, stored_size(e), e.modified_at, e.is_hidden,
                            e.is_bundle, parent, generation));
        // 1 means the row was added; 0 means the path was already there and the update below has
        // to bring it up to date.
        if (TRY(run_counted(insert)) == 1) {
            ++inserted;
            continue;
        }
        // Source and path come last here, unlike in the insert, because they are the keys of the
        // WHERE clause.
        TRY(update.bind_all(e.name, e.extension, stored_size(e), e.modified_at, e.is_hidden, e.is_bundle, parent,
                            generation, source_id, e.path));
        TRY(run_once(update));
    }
    return persistence::counts::apply_count_delta(conn, source_id, inserted);
}

// The checkpoint runs after the writer is handed on, never under it.
template <class Write> WriteResult write_chunks(const persistence::store::Database& db,
                                                std::span<const models::file_entry::FileEntry> first,
                                                const NextChunk& next, Write write) {
    auto written = write_in_transaction(db, [&](Connection& c) -> DbResult<void> {
        // `first` is written before `next` is asked for anything, and an empty `next` ends the
        // loop after it. Each chunk is fully written before the next one is requested, so its span
        // need not outlive that call. A failing chunk leaves the loop through TRY and takes the
        // earlier chunks back with it.
        for (std::optional chunk = first; chunk; chunk = next ? next() : std::nullopt) TRY(write(c, *chunk));
        return {};
    });
    // Nothing was committed on failure, so there is no checkpoint. An error from the checkpoint
    // itself is returned although the rows are already committed.
    if (!written) return written;
    return as_write_result(db.checkpoint_bulk_log());
}

// Stamps the members of these archives, not the archives' own rows. For three ids the list is
// "?,?,?"; SQLite numbers a bare "?" one above the highest number so far, so they become ?3 to ?5,
// behind the generation and the source. `params` has to keep that same order. `ids` must not be
// empty; the caller's loop sees to that.
DbResult<void> restamp_chunk(Connection& conn, std::int64_t source_id, std::int64_t generation,
                             std::span<const std::int64_t> ids) {
    std::string marks;
    for (std::size_t i = 0; i < ids.size(); ++i) marks += i ? ",?" : "?";
    auto stmt = TRY(conn.prepare(
        fmt::format("UPDATE files SET index_generation = ?1 WHERE source_id = ?2 AND archive_id IN ({})", marks)));
    std::vector<persistence::SqlValue> params{generation, source_id};
    params.insert(params.end(), ids.begin(), ids.end());
    TRY(stmt.bind_values(params));
    return run_once(stmt);
}

std::int64_t now_unix_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

WriteResult insert_files_into_db(const persistence::store::Database& db, std::int64_t source_id,
                                 std::span<const models::file_entry::FileEntry> entries, std::int64_t generation) {
    return write_in_transaction(db, [&](Connection& c) { return insert_entries(c, source_id, entries, generation); });
}

// `add` only appends, so a size equal to m_sorted means that nothing came in since the last sort.
// After sorting 3 ids, a fourth makes the sizes 3 and 4 and the next call sorts again. The span
// views m_ids directly, so a later `add` can invalidate it.
std::span<const std::int64_t> UnchangedRows::sorted() {
    if (m_sorted != m_ids.size()) {
        std::sort(m_ids.begin(), m_ids.end());
        m_sorted = m_ids.size();
    }
    return m_ids;
}

// Ids go into `unchanged` while the entries are processed and are not part of the transaction: an
// error rolls the rows back but leaves the ids gathered so far in the list.
WriteResult upsert_files_into_db(const persistence::store::Database& db, std::int64_t source_id,
                                 std::span<const models::file_entry::FileEntry> entries, std::int64_t generation,
                                 UnchangedRows& unchanged) {
    return write_in_transaction(
        db, [&](Connection& c) { return upsert_entries(c, source_id, entries, generation, unchanged); });
}

// All chunks share one transaction, so a repeated path in a late chunk also undoes the chunks
// before it.
WriteResult insert_file_chunks_into_db(const persistence::store::Database& db, std::int64_t source_id,
                                       std::span<const models::file_entry::FileEntry> first, const NextChunk& next,
                                       std::int64_t generation) {
    return write_chunks(db, first, next, [&](Connection& c, std::span<const models::file_entry::FileEntry> chunk) {
        return insert_entries(c, source_id, chunk, generation);
    });
}

WriteResult upsert_file_chunks_into_db(const persistence::store::Database& db, std::int64_t source_id,
                                       std::span<const models::file_entry::FileEntry> first, const NextChunk& next,
                                       std::int64_t generation, UnchangedRows& unchanged) {
    return write_chunks(db, first, next, [&](Connection& c, std::span<const models::file_entry::FileEntry> chunk) {
        return upsert_entries(c, source_id, chunk, generation, unchanged);
    });
}

WriteResult restamp_unchanged_archive_contents(const persistence::store::Database& db, std::int64_t source_id,
                                               std::int64_t generation, std::span<const std::int64_t> archive_ids) {
    if (archive_ids.empty()) return {};
    return write_in_transaction(db, [&](Connection& c) -> DbResult<void> {
        // Splits the ids because SQLite limits the parameters of one statement: 2500 ids go out as
        // 1000, 1000 and 500. The parts share a transaction, so either every archive is restamped
        // or none is.
        for (auto rest = archive_ids; !rest.empty();) {
            auto chunk = rest.first(std::min(rest.size(), RESTAMP_IDS_PER_STATEMENT));
            TRY(restamp_chunk(c, source_id, generation, chunk));
            rest = rest.subspan(chunk.size());
        }
        return {};
    });
}

DbResult<std::vector<std::string>> stamp_rows_at(const persistence::store::Database& db, std::int64_t source_id,
                                                 std::span<const std::string> paths, std::int64_t generation) {
    return db.with_connection_mut([&](Connection& conn) {
        return persistence::in_transaction(conn, [&](Connection& c) -> DbResult<std::vector<std::string>> {
            auto stmt = TRY(c.prepare(
                "UPDATE files SET index_generation = ?3 WHERE source_id = ?1 AND path = ?2 AND archive_id IS NULL"));
            std::vector<std::string> missing;
            for (const auto& path : paths) {
                TRY(stmt.bind_all(source_id, path, generation));
                // SQLite counts the rows an UPDATE matches, even when the value stays the same. A
                // count of 0 therefore means that no top-level row has this path, not that it was
                // stamped before.
                if (TRY(run_counted(stmt)) == 0) missing.push_back(path);
            }
            return missing;
        });
    });
}

namespace {

// Rows already at this generation or above are left unwritten by the "<" test. The change counts
// are dropped, since a kept path without a row is no error.
DbResult<void> stamp_kept_rows(Connection& c, std::int64_t source_id, std::int64_t generation, const KeptPaths& kept) {
    auto file = TRY(c.prepare("UPDATE files SET index_generation = ?2 WHERE source_id = ?1 AND path = ?3 AND "
                              "index_generation < ?2"));
    for (const auto& path : kept.files) {
        TRY(file.bind_all(source_id, generation, path));
        TRY(run_counted(file));
    }
    // The subtree condition uses the first four parameters for the source, the folder and the
    // range below it, which is why the generation is ?5 here and ?2 above.
    auto tree = TRY(c.prepare(std::string("UPDATE files SET index_generation = ?5 WHERE ") + SUBTREE_CONDITION +
                              " AND index_generation < ?5"));
    for (const auto& folder : kept.trees) {
        auto below = subtree_of(folder);
        TRY(tree.bind_all(source_id, below.path, below.below_from, below.below_until, generation));
        TRY(run_counted(tree));
    }
    return {};
}

// The rows stamped below the run's generation (up to the watermark) that
// the run did not find unchanged.
DbResult<std::vector<std::int64_t>> stale_ids(Connection& c, std::int64_t source_id, std::int64_t generation,
                                              std::int64_t watermark, std::span<const std::int64_t> unchanged) {
    // `unchanged` must be in ascending order for the binary search. With generation 7 and
    // watermark 100, row 40 stamped 6 is stale unless its id is in `unchanged`; row 120 stamped 6
    // is not even read.
    auto candidates = TRY(c.prepare(STALE_CANDIDATES));
    TRY(candidates.bind_all(source_id, generation, watermark));
    std::vector<std::int64_t> stale;
    while (TRY(candidates.step())) {
        auto id = TRY(candidates.get<std::int64_t>(0));
        if (!std::binary_search(unchanged.begin(), unchanged.end(), id)) stale.push_back(id);
    }
    return stale;
}

// The stale rows go through a temporary table, so the count of what the
// delete removes (members of removed archives included) and the delete
// itself read the same list, however long.
DbResult<void> delete_stale(Connection& c, std::int64_t source_id, std::span<const std::int64_t> stale) {
    if (stale.empty()) return {};
    // A temporary table lives as long as its connection, so one left from before is emptied
    // instead of adding its ids to this sweep.
    TRY(c.execute_batch("CREATE TEMP TABLE IF NOT EXISTS stale_files (id INTEGER PRIMARY KEY); "
                        "DELETE FROM temp.stale_files;"));
    auto add = TRY(c.prepare("INSERT INTO temp.stale_files (id) VALUES (?1)"));
    for (auto id : stale) {
        TRY(add.bind_all(id));
        TRY(run_once(add));
    }
    // Must run before the delete, because afterwards no row would match the condition and the
    // count would be 0.
    auto removed = TRY(persistence::counts::count_rows_removed_by(c, STALE_CONDITION, {}));
    TRY(c.execute_batch(std::string("DELETE FROM files WHERE ") + STALE_CONDITION));
    TRY(c.execute_batch("DROP TABLE temp.stale_files"));
    return persistence::counts::apply_count_delta(c, source_id, -removed);
}

} // namespace

WriteResult sweep_stale_files(const persistence::store::Database& db, std::int64_t source_id, std::int64_t generation,
                              std::int64_t watermark, UnchangedRows& unchanged,
                              const std::function<KeptPaths()>& kept) {
    // Sorted before the transaction opens, so the writer is not held during the sort.
    auto found = unchanged.sorted();
    return write_in_transaction(db, [&](Connection& c) -> DbResult<void> {
        // Comes before the stale rows are read: a row stamped here is no longer below the
        // generation and so drops out of the candidates.
        if (kept) TRY(stamp_kept_rows(c, source_id, generation, kept()));
        auto stale = TRY(stale_ids(c, source_id, generation, watermark, found));
        TRY(delete_stale(c, source_id, stale));
        // Runs even when nothing was stale, and commits together with the deletes, so the source
        // moves to this generation only if its sweep went through.
        TRY(c.execute("UPDATE sources SET current_generation = ?1 WHERE id = ?2", generation, source_id));
        return {};
    });
}

DbResult<GenerationWatermark> read_generation_watermark(const persistence::store::Database& db,
                                                        std::int64_t source_id) {
    return db.with_connection([&](Connection& c) -> DbResult<GenerationWatermark> {
        auto current =
            TRY(c.query_value<std::int64_t>("SELECT current_generation FROM sources WHERE id = ?1", source_id));
        auto stamped = TRY(c.query_value<std::int64_t>(
            "SELECT COALESCE(MAX(index_generation), 0) FROM files WHERE source_id = ?1", source_id));
        auto watermark = TRY(c.query_value<std::int64_t>("SELECT COALESCE(MAX(id), 0) FROM files"));
        // With a current generation of 4 and a highest stamp of 6 the refresh gets 7. Using 5
        // would leave the rows stamped 5 or 6 out of its sweep.
        return GenerationWatermark{std::max(current, stamped) + 1, watermark};
    });
}

DbResult<void> update_source_after_index(const persistence::store::Database& db, std::int64_t source_id,
                                         std::int64_t duration_ms, std::optional<std::int64_t> generation) {
    return db.with_connection_mut([&](Connection& c) -> DbResult<void> {
        // Without a generation the stored one is left alone; in a refresh it is the sweep that
        // sets it.
        if (generation)
            TRY(c.execute("UPDATE sources SET last_synced_at = ?1, last_index_duration_ms = ?2, current_generation = "
                          "?3 WHERE id = ?4",
                          now_unix_seconds(), duration_ms, *generation, source_id));
        else
            TRY(c.execute("UPDATE sources SET last_synced_at = ?1, last_index_duration_ms = ?2 WHERE id = ?3",
                          now_unix_seconds(), duration_ms, source_id));
        return {};
    });
}

DbResult<std::optional<std::string>> read_root_volume(const persistence::store::Database& db, std::int64_t source_id) {
    return db.with_connection([&](Connection& c) {
        // The inner optional is empty when the column is NULL, which keeps "never recorded" apart
        // from a failed query.
        return c.query_value<std::optional<std::string>>("SELECT root_volume FROM sources WHERE id = ?1", source_id);
    });
}

DbResult<void> record_root_volume(const persistence::store::Database& db, std::int64_t source_id,
                                  std::string_view volume) {
    return db.with_connection_mut([&](Connection& c) -> DbResult<void> {
        TRY(c.execute("UPDATE sources SET root_volume = ?1 WHERE id = ?2", volume, source_id));
        return {};
    });
}

} // namespace quillmoor::persistence::files
