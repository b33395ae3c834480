/*
 * Keeps batch-rename undo records in step with the marks of unfinished batches, and stores the
 * rename presets as one settings value. A batch passes through begin_batch, then settle_batch as
 * its chunks are written, then finish_batch, which removes the mark. A mark that is still there
 * without a running batch is how interrupted_batches finds work that was cut short. Starting and
 * finishing each change record and mark in one transaction, while settle_batch opens none and
 * relies on its caller's.
 */
#include "persistence/rename_undo/rename_undo.hpp"

#include "persistence/db/transaction.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::rename_undo {

namespace {

DbResult<void> insert_record(Connection& conn, std::string_view id, std::string_view data) {
    TRY(conn.execute("INSERT INTO batch_rename_undo (id, created_at, data) VALUES (?1, datetime('now'), ?2)", id,
                     data));
    return {};
}

// The newest by insertion order (the rowid), never by created_at: a clock
// set back would give the newest batch the oldest time and prune it at once.
// A batch still in progress is neither pruned nor counted.
DbResult<std::int64_t> prune_records(Connection& conn) {
    // The inner query picks the newest finished records and the outer one deletes the other
    // finished ones. With 12 finished and 1 in progress, the 2 oldest finished go and 11 rows
    // stay.
    return conn.execute("DELETE FROM batch_rename_undo WHERE id NOT IN (SELECT undo_id FROM batch_rename_progress) "
                        "AND id NOT IN (SELECT id FROM batch_rename_undo WHERE id NOT IN "
                        "(SELECT undo_id FROM batch_rename_progress) ORDER BY rowid DESC LIMIT ?1)",
                        KEPT_RECORDS);
}

DbResult<void> change_reversed(Connection& conn, const ReversedRecordChange& change) {
    // Only a missing `remaining` drops the record; an empty string counts as data and is stored.
    if (!change.remaining) return delete_record(conn, change.undo_id);
    return replace_record_data(conn, change.undo_id, *change.remaining);
}

} // namespace

DbResult<void> begin_batch(Connection& conn, std::string_view id, std::string_view planned_data,
                           const std::optional<std::string>& reverses) {
    // Were the record stored without its mark, an interrupted batch would look finished and could
    // be pruned, so both rows are written or neither.
    return in_transaction(conn, [&](Connection& c) -> DbResult<void> {
        TRY(insert_record(c, id, planned_data));
        TRY(c.execute("INSERT INTO batch_rename_progress (undo_id, reverses) VALUES (?1, ?2)", id, reverses));
        return {};
    });
}

DbResult<void> settle_batch(Connection& conn, std::string_view id, std::int64_t settled,
                            const std::optional<std::string>& failed) {
    // `settled` is the total so far, not an increment. An absent `failed` binds NULL, and COALESCE
    // then keeps the stored text. An id without a mark changes no row and still succeeds.
    TRY(conn.execute("UPDATE batch_rename_progress SET settled = ?1, failed = COALESCE(?2, failed) WHERE undo_id = ?3",
                     settled, failed, id));
    return {};
}

DbResult<void> finish_batch(Connection& conn, std::string_view id, const std::optional<std::string>& data,
                            const std::optional<ReversedRecordChange>& reversed) {
    TRY(in_transaction(conn, [&](Connection& c) -> DbResult<void> {
        if (!data) TRY(delete_record(c, id));
        // A record that could not be stored when the batch began is stored now.
        else if (TRY(c.execute("UPDATE batch_rename_undo SET data = ?1 WHERE id = ?2", *data, id)) == 0)
            TRY(insert_record(c, id, *data));
        // The mark must go before prune_records runs, since pruning passes over marked batches and
        // would not count this record among the newest.
        TRY(c.execute("DELETE FROM batch_rename_progress WHERE undo_id = ?1", id));
        // Sharing the transaction keeps the reversed record from listing entries that this
        // finished undo has already put back.
        if (reversed) TRY(change_reversed(c, *reversed));
        return {};
    }));
    (void)prune_records(conn);
    return {};
}

DbResult<bool> any_batch_in_progress(Connection& conn) {
    return conn.query_value<bool>("SELECT EXISTS (SELECT 1 FROM batch_rename_progress)");
}

DbResult<std::vector<InterruptedBatch>> interrupted_batches(Connection& conn) {
    // The left join keeps a mark whose record is gone. Its data and rowid are then NULL, and
    // SQLite sorts NULL first, so such batches lead the list.
    auto stmt = TRY(conn.prepare("SELECT p.undo_id, u.data, p.settled, p.failed, p.reverses "
                                 "FROM batch_rename_progress p LEFT JOIN batch_rename_undo u ON u.id = p.undo_id "
                                 "ORDER BY u.rowid"));
    return stmt.collect([](const Statement& row) -> DbResult<InterruptedBatch> {
        InterruptedBatch batch;
        batch.undo_id = TRY(row.get<std::string>(0));
        batch.data = TRY(row.get<std::optional<std::string>>(1));
        batch.settled = TRY(row.get<std::int64_t>(2));
        batch.failed = TRY(row.get<std::string>(3));
        batch.reverses = TRY(row.get<std::optional<std::string>>(4));
        return batch;
    });
}

DbResult<std::string> read_record(Connection& conn, std::string_view id) {
    return conn.query_value<std::string>("SELECT data FROM batch_rename_undo WHERE id = ?1", id);
}

DbResult<void> delete_record(Connection& conn, std::string_view id) {
    TRY(conn.execute("DELETE FROM batch_rename_undo WHERE id = ?1", id));
    return {};
}

DbResult<void> replace_record_data(Connection& conn, std::string_view id, std::string_view data) {
    // An unknown id updates nothing and is no error here; finish_batch needs the row count to
    // notice that case, so it runs its own UPDATE.
    TRY(conn.execute("UPDATE batch_rename_undo SET data = ?1 WHERE id = ?2", data, id));
    return {};
}

std::string read_presets(Connection& conn) {
    auto value =
        conn.query_optional<std::optional<std::string>>("SELECT value FROM settings WHERE key = 'rename_presets'");
    // The three tests cover a failed query, no such row, and a row whose value is NULL, in that
    // order; each layer must be checked before the next is opened.
    if (!value || !*value || !**value) return "[]";
    return ***value;
}

DbResult<void> save_presets(Connection& conn, std::string_view presets) {
    TRY(conn.execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('rename_presets', ?1)", presets));
    return {};
}

} // namespace quillmoor::persistence::rename_undo
