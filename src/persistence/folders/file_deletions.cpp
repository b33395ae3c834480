/*
 * Deletes file rows, either a path with its subtree or the rows a remote listing no longer names,
 * and keeps the source's file count in step. Both deletions follow one order inside a transaction:
 * count the matching rows, delete them, then apply the negative count. The mark taken at the start
 * of a sync is meant for the remote deletion, so that rows written while the listing ran are not
 * mistaken for stale ones.
 */
#include "persistence/folders/file_deletions.hpp"

#include <span>
#include <vector>

#include <fmt/format.h>

#include "persistence/db/database.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/files/paths.hpp"
#include "persistence/files/remote_id_sql.hpp"
#include "persistence/folders/paths.hpp"
#include "persistence/sources/counts.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::folders {

namespace {

// Every readable remote id of the source's rows written before the mark, in listing order.
DbResult<std::vector<std::string>> remote_ids_of(Connection& conn, std::int64_t source_id,
                                                 const RowMark& written_before) {
    // Both limits are needed: an inserted row has a higher id, while a row updated in place keeps
    // its old id and shows only through its write stamp. Rows without a remote id are never
    // candidates.
    auto stmt = TRY(conn.prepare("SELECT remote_id FROM files WHERE source_id = ?1 AND id <= ?2 AND write_seq <= ?3 "
                                 "AND remote_id IS NOT NULL"));
    TRY(stmt.bind_all(source_id, written_before.file_id, written_before.write_seq));
    std::vector<std::string> ids;
    // An id that cannot be read as text is skipped and does not fail the whole run.
    while (TRY(stmt.step()))
        if (auto id = stmt.get<std::string>(0)) ids.push_back(std::move(*id));
    return ids;
}

// Counts, deletes and adjusts the file count for one IN list of stale ids.
DbResult<std::int64_t> delete_stale_chunk(Connection& conn, std::int64_t source_id,
                                          std::span<const std::string> chunk) {
    std::string condition = files::remote_id_list_condition(chunk.size());
    std::vector<SqlValue> params{source_id};
    params.insert(params.end(), chunk.begin(), chunk.end());
    // The count has to run before the DELETE, while the rows are still there, and with the same
    // condition and values so that both cover the same rows.
    auto removed = TRY(counts::count_rows_removed_by(conn, condition, params, files::FILES_BY_REMOTE_ID));
    auto stmt = TRY(conn.prepare(fmt::format("DELETE FROM {} WHERE {}", files::FILES_BY_REMOTE_ID, condition)));
    TRY(stmt.bind_values(params));
    auto deleted = TRY(stmt.execute());
    TRY(counts::apply_count_delta(conn, source_id, -removed));
    return deleted;
}

} // namespace

DbResult<std::int64_t> delete_files_under_path(const store::Database& db, std::int64_t source_id,
                                               std::string_view path) {
    return db.with_connection_mut([&](Connection& conn) {
        return in_transaction(conn, [&](Connection& c) -> DbResult<std::int64_t> {
            auto tree = files::subtree_of(path);
            std::vector<SqlValue> params{source_id, path, tree.below_from, tree.below_until};
            // This number includes archive members and so may exceed `deleted`; it corrects the
            // file count, while `deleted` is the answer to the caller.
            auto removed = TRY(counts::count_rows_removed_by(c, TREE_CONDITION, params));
            auto stmt = TRY(c.prepare(std::string("DELETE FROM files WHERE ") + TREE_CONDITION));
            TRY(stmt.bind_values(params));
            auto deleted = TRY(stmt.execute());
            TRY(counts::apply_count_delta(c, source_id, -removed));
            return deleted;
        });
    });
}

DbResult<std::int64_t> delete_files_not_in_remote_ids(const store::Database& db, std::int64_t source_id,
                                                      const std::unordered_set<std::string>& keep,
                                                      const RowMark& written_before) {
    return db.with_connection_mut([&](Connection& conn) -> DbResult<std::int64_t> {
        std::vector<std::string> stale = TRY(remote_ids_of(conn, source_id, written_before));
        // An empty `keep` leaves every id in the list, so all candidates would be deleted.
        std::erase_if(stale, [&](const std::string& id) { return keep.contains(id); });
        if (stale.empty()) return 0;
        return in_transaction(conn, [&](Connection& c) -> DbResult<std::int64_t> {
            std::int64_t total = 0;
            std::span<const std::string> rest(stale);
            // With 1,200 stale ids the passes take 500, 500 and 200. The spans only view `stale`,
            // which must stay unchanged until the loop ends.
            while (!rest.empty()) {
                auto chunk = rest.first(std::min(rest.size(), STALE_IDS_PER_STATEMENT));
                total += TRY(delete_stale_chunk(c, source_id, chunk));
                rest = rest.subspan(chunk.size());
            }
            return total;
        });
    });
}

DbResult<RowMark> mark_sync_start(const store::Database& db) {
    return db.with_connection_mut([](Connection& conn) -> DbResult<RowMark> {
        // One transaction covers the reads and the step of the sequence, so the three marks and
        // the new value belong to the same state.
        auto tx = TRY(Transaction::begin(conn));
        RowMark mark;
        // MAX over an empty table is NULL; using 0 instead lets every row inserted later count as
        // newer.
        mark.file_id = TRY(conn.query_value<std::int64_t>("SELECT COALESCE(MAX(id), 0) FROM files"));
        mark.folder_id = TRY(conn.query_value<std::int64_t>("SELECT COALESCE(MAX(id), 0) FROM folders"));
        // This must be read before the UPDATE: with a stored value of 7 the mark keeps 7 and the
        // sequence becomes 8, so a row stamped 8 compares as later.
        mark.write_seq = TRY(conn.query_value<std::int64_t>("SELECT value FROM row_write_sequence"));
        TRY(conn.execute("UPDATE row_write_sequence SET value = value + 1"));
        TRY(tx.commit());
        return mark;
    });
}

} // namespace quillmoor::persistence::folders
