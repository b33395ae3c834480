/*
 * Moves a source's sync_status with guarded UPDATE statements and, after a listing, deletes the
 * file rows whose remote id was not seen. The status updates keep their conditions in the WHERE
 * clause, so check and write are one statement; the claim reads its answer from the number of
 * changed rows. The deletion is one transaction: the seen ids go into a temporary table, one
 * shared condition first counts and then deletes, and the source's stored count is lowered before
 * the commit.
 */
#include "persistence/sources/sync_claim.hpp"

#include "persistence/db/database.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/sources/counts.hpp"
#include "support/error.hpp"
#include "support/log.hpp"
#include "support/url_redaction.hpp"

namespace quillmoor::persistence::sources {

namespace {

using models::source::SyncStatus;
using models::source::to_str;

// Rows per INSERT into the temporary table of seen ids.
constexpr std::size_t SEEN_CHUNK = 500;

DbResult<void> fill_seen_table(Connection& conn, const std::unordered_set<std::string>& seen) {
    // The temporary table outlives the call on its connection, so it is emptied before filling;
    // ids left from another source would otherwise protect rows that should go.
    TRY(conn.execute_batch("CREATE TEMP TABLE IF NOT EXISTS sync_seen_remote_ids (remote_id TEXT PRIMARY KEY) "
                           "WITHOUT ROWID; DELETE FROM temp.sync_seen_remote_ids;"));
    auto insert = TRY(conn.prepare("INSERT OR IGNORE INTO temp.sync_seen_remote_ids (remote_id) VALUES (?1)"));
    for (const auto& id : seen) {
        insert.reset();
        TRY(insert.bind_all(std::string_view(id)));
        TRY(insert.execute());
    }
    return {};
}

// Shared by the count and the DELETE, so both pick the same rows. With the mark at file id 100 and
// write_seq 40, row 101 stays, and so does row 90 if its write_seq is 41. The NOT NULL test
// matters when nothing was seen: NOT IN an empty set holds even for NULL.
constexpr std::string_view UNSEEN_CONDITION = "source_id = ?1 AND id <= ?2 AND write_seq <= ?3 AND archive_id IS NULL "
                                              "AND remote_id IS NOT NULL AND remote_id NOT IN (SELECT remote_id FROM "
                                              "temp.sync_seen_remote_ids)";

DbResult<std::int64_t> delete_unseen(Connection& conn, std::int64_t id, const std::unordered_set<std::string>& seen,
                                     const folders::RowMark& written_before) {
    auto tx = TRY(Transaction::begin(conn));
    TRY(fill_seen_table(conn, seen));
    // Must come before the DELETE, after which the condition matches nothing.
    auto removed = TRY(counts::count_rows_removed_by(
        conn, UNSEEN_CONDITION, {SqlValue(id), SqlValue(written_before.file_id), SqlValue(written_before.write_seq)}));
    auto deleted = TRY(conn.execute(std::string("DELETE FROM files WHERE ") + std::string(UNSEEN_CONDITION), id,
                                    written_before.file_id, written_before.write_seq));
    TRY(counts::apply_count_delta(conn, id, -removed));
    TRY(conn.execute_batch("DELETE FROM temp.sync_seen_remote_ids;"));
    TRY(tx.commit());
    return deleted;
}

} // namespace

MessageResult<bool> claim_sync(const store::Database& db, std::int64_t id) {
    auto changed = db.with_connection_mut([&](Connection& conn) {
        // IS NOT treats NULL as an ordinary value, so a source without a status can be claimed; <>
        // would not match it.
        return conn.execute("UPDATE sources SET sync_status = ?1 WHERE id = ?2 AND sync_status IS NOT ?1 "
                            "AND sync_status IS NOT ?3",
                            to_str(SyncStatus::Syncing), id, to_str(SyncStatus::Removing));
    });
    if (!changed) return std::unexpected(changed.error().display());
    return *changed == 1;
}

MessageResult<void> record_sync_outcome(const store::Database& db, std::int64_t id, SyncStatus status,
                                        std::optional<std::string_view> error) {
    auto changed = db.with_connection_mut([&](Connection& conn) {
        // A closing "error" leaves "auth_required" in place, while "idle" replaces it. Changing no
        // row is not a failure here, and the error text is logged even then.
        return conn.execute("UPDATE sources SET sync_status = ?1 WHERE id = ?2 AND sync_status IS NOT ?3 "
                            "AND NOT (?1 = ?4 AND sync_status IS ?5)",
                            to_str(status), id, to_str(SyncStatus::Removing), to_str(SyncStatus::Error),
                            to_str(SyncStatus::AuthRequired));
    });
    if (!changed) return std::unexpected(changed.error().display());
    if (error)
        support::log::get("quillmoor_lib::persistence::store")
            ->error("Source {} sync error: {}", id, support::redact_urls(*error));
    return {};
}

DbResult<bool> source_accepts_writes(Connection& conn, std::int64_t id) {
    // A missing row gives an empty optional and so false; a failed query comes back as an error.
    auto status = TRY(conn.query_optional<std::string>("SELECT sync_status FROM sources WHERE id = ?1", id));
    return status && *status != to_str(SyncStatus::Removing);
}

MessageResult<std::int64_t> delete_files_not_in_remote_ids(const store::Database& db, std::int64_t id,
                                                           const std::unordered_set<std::string>& seen,
                                                           const folders::RowMark& written_before) {
    auto deleted =
        db.with_connection_mut([&](Connection& conn) { return delete_unseen(conn, id, seen, written_before); });
    if (!deleted) return std::unexpected(deleted.error().display());
    return *deleted;
}

} // namespace quillmoor::persistence::sources
