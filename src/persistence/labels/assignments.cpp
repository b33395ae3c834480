// Which file carries which label, and the counts over assignments.

#include "persistence/db/id_chunks.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/db/unix_now.hpp"
#include "persistence/labels/color_labels.hpp"
#include "persistence/labels/rows.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::color_labels {

using models::color_label::ColorLabel;

namespace {

// Gives every listed file the same label and the same timestamp, taken once before the loop. All
// rows are written in one transaction, so a large selection needs one commit and not one per file.
DbResult<void> write_assignments(Connection& conn, std::span<const std::int64_t> file_ids, std::int64_t label_id) {
    std::int64_t created_at = unix_now();
    return in_transaction(conn, [&](Connection& c) -> DbResult<void> {
        // Where a unique key already holds a row, REPLACE removes it and inserts the new one, so
        // created_at is renewed as well.
        auto insert = TRY(c.prepare(
            "INSERT OR REPLACE INTO file_color_labels (file_id, color_label_id, created_at) VALUES (?1, ?2, ?3)"));
        for (auto file_id : file_ids) {
            // Resetting at the top makes the statement ready for new values; on the first pass
            // there is nothing to undo.
            insert.reset();
            TRY(insert.bind_all(file_id, label_id, created_at));
            TRY(insert.execute());
        }
        return {};
    });
}

} // namespace

// The label is looked up before the empty-list test, so an unknown label id is an error even when
// no files are given.
TextResult<void> set_file_color_label(Connection& conn, std::span<const std::int64_t> file_ids, std::int64_t label_id) {
    auto exists = TRY_MSG(conn.query_optional<std::int64_t>("SELECT id FROM color_labels WHERE id = ?1", label_id));
    if (!exists) return std::unexpected(label_not_found(label_id));
    if (file_ids.empty()) return {};
    TRY_MSG(write_assignments(conn, file_ids, label_id));
    return {};
}

// Cut into statements of MAX_IDS_PER_STATEMENT ids inside one transaction: a
// single statement for the whole list fails past SQLite's bound-value limit
// and a large selection could then not be cleared at all.
TextResult<void> clear_file_color_label(Connection& conn, std::span<const std::int64_t> file_ids) {
    if (file_ids.empty()) return {};
    TRY_MSG(in_transaction(conn, [&](Connection& c) {
        return id_chunks::execute_in_chunks(c, "DELETE FROM file_color_labels WHERE file_id IN ({})", file_ids);
    }));
    return {};
}

// Files without a label are simply absent from the map, because the joins drop ids that have no
// assignment. SQLite keeps the written order for CROSS JOIN, so the query starts from the given
// ids and looks up assignments and then labels for them.
TextResult<std::map<std::int64_t, ColorLabel>> get_file_color_labels(Connection& conn,
                                                                     std::span<const std::int64_t> file_ids) {
    std::map<std::int64_t, ColorLabel> label_by_file;
    TRY_MSG(id_chunks::for_each_row_of_distinct_ids(
        conn,
        "SELECT fcl.file_id, cl.id, cl.name, cl.color_key, cl.sort_order, cl.created_at FROM ({}) j "
        "CROSS JOIN file_color_labels fcl ON fcl.file_id = j.value CROSS JOIN color_labels cl ON cl.id = "
        "fcl.color_label_id",
        file_ids, [&](const Statement& row) -> DbResult<void> {
            // Column 0 is the file id, so the label's five columns start at 1. Should a file
            // appear in two rows, the later one wins.
            label_by_file.insert_or_assign(TRY(row.get<std::int64_t>(0)), TRY(label_from_row(row, 1)));
            return {};
        }));
    return label_by_file;
}

// An unknown label id is not an error here; it counts 0 like a label without files.
TextResult<std::int64_t> get_color_label_file_count(Connection& conn, std::int64_t label_id) {
    return TRY_MSG(
        conn.query_value<std::int64_t>("SELECT COUNT(*) FROM file_color_labels WHERE color_label_id = ?1", label_id));
}

TextResult<std::vector<models::color_label::ColorLabelWithCount>> get_color_labels_with_counts(Connection& conn) {
    // The LEFT JOIN keeps labels that no file carries. For these fcl.file_id is NULL and COUNT
    // skips it, giving 0, where COUNT(*) would give 1.
    auto stmt = TRY_MSG(conn.prepare(
        "SELECT cl.id, cl.name, cl.color_key, cl.sort_order, cl.created_at, COUNT(fcl.file_id) AS file_count "
        "FROM color_labels cl LEFT JOIN file_color_labels fcl ON fcl.color_label_id = cl.id GROUP BY cl.id "
        "ORDER BY cl.sort_order ASC, cl.id ASC"));
    return TRY_MSG(stmt.collect([](const Statement& row) -> DbResult<models::color_label::ColorLabelWithCount> {
        // The label fills columns 0 to 4, which puts the count in column 5; a column added to the
        // label part of the query would shift it.
        return models::color_label::ColorLabelWithCount{TRY(label_from_row(row)), TRY(row.get<std::int64_t>(5))};
    }));
}

} // namespace quillmoor::persistence::color_labels
