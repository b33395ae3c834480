#pragma once

// Writing one batch of remote changes (cloud delta synchronisation and
// network-share synchronisation) into `files`, `folders` and `sources`.
//
//   auto tx = TRY(Transaction::begin(conn));
//   {
//       auto writes = TRY(CloudWriteStatements::create(conn));
//       for (const auto& item : batch) TRY(writes.upsert_cloud_file(source_id, item));
//   }                                 // statements released before COMMIT
//   TRY(tx.commit());
//
// Each statement is compiled once per batch, on first use, and reused for
// every item. Each operation keeps sources.file_count exact: an insert adds
// 1, a deletion counts what it removes (archive members included) and
// subtracts that; under CountUpdates::PerBatch the sum is written once, by
// flush_counts().
// Subtree operations compare paths byte for byte: "Docs" and "docs" are
// different folders, and '%', '_' and '\' are plain name characters.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "models/change_item.hpp"
#include "persistence/db/connection.hpp"

namespace quillmoor::persistence::store {

// What an upsert did to the file's row. Unchanged: the row already held
// every value of the item, so nothing was written.
enum class UpsertOutcome { Inserted, Updated, Unchanged };

// When sources.file_count follows the rows: after every operation, or once,
// at flush_counts(), for a writer of many rows that commits them together.
enum class CountUpdates { PerOperation, PerBatch };

class CloudWriteStatements {
public:
    // Statements on the connection holding the batch's transaction; each is
    // compiled when first needed, and a failure to compile is that call's error.
    static DbResult<CloudWriteStatements> create(Connection& conn, CountUpdates counts = CountUpdates::PerOperation);

    // Writes the count changes gathered under CountUpdates::PerBatch; call it
    // before COMMIT, or rows and count part ways.
    DbResult<void> flush_counts();

    // Finds the item's row by remote id (a move or a change: path, name and
    // metadata are rewritten), else by path (a row written by an upload is
    // adopted: it gets the remote id, keeps its path), else inserts one. A
    // found row that already holds the item's values is left as it is. A move onto a
    // path another row holds removes that row first (counted), so one stale
    // row cannot fail every later batch.
    DbResult<UpsertOutcome> upsert_cloud_file(std::int64_t source_id, const models::change_item::ChangeItem& item);

    // Removes the rows with this remote id and their archive members; true
    // when the DELETE matched a row.
    DbResult<bool> delete_file_by_remote_id(std::int64_t source_id, std::string_view remote_id);

    // Removes the file row at exactly `path` and its archive members
    // (counted); true when there was one.
    DbResult<bool> delete_file_at_path(std::int64_t source_id, std::string_view path);

    // The stored path (of a folder or, last, a file) that `path` names when
    // letter case is ignored as the provider ignores it (Unicode lower
    // case), found folder by folder from the root; none when nothing matches.
    DbResult<std::optional<std::string>> stored_path_ignoring_case(std::int64_t source_id, std::string_view path);

    // Removes the row at `path` and every row below it; answers how many rows
    // the DELETE matched (archive members that went with them not included).
    DbResult<std::int64_t> delete_files_under_path(std::int64_t source_id, std::string_view path);

    // Removes the folder row at `path` and every folder row below it; answers how many.
    DbResult<std::int64_t> delete_folders_under_path(std::int64_t source_id, std::string_view path);

    // Records a folder; true when a row was inserted or its parent_path
    // corrected. An existing row keeps its name and created_at.
    DbResult<bool> insert_folder(std::int64_t source_id, std::string_view path, std::string_view name,
                                 std::int64_t created_at);

private:
    CloudWriteStatements(Connection& conn, CountUpdates counts) : m_conn(&conn), m_counts(counts) {}

    // Statement `index`, compiled on its first use.
    DbResult<Statement*> statement(std::size_t index);
    // Runs statement `index` with `args` bound for this call alone and answers what `read` makes of it.
    template <class Read, class... Args> auto run(std::size_t index, Read read, const Args&... args)
        -> decltype(read(std::declval<Statement&>()));
    DbResult<UpsertOutcome> adopt(std::int64_t source_id, const models::change_item::ChangeItem& item);
    DbResult<UpsertOutcome> update_moved(std::int64_t source_id, std::int64_t id,
                                         const models::change_item::ChangeItem& item);
    DbResult<void> give_way(std::int64_t source_id, std::int64_t id);
    DbResult<void> adjust_count(std::int64_t source_id, std::int64_t removed);
    DbResult<void> add_to_count(std::int64_t source_id, std::int64_t delta);
    DbResult<void> write_count(std::int64_t source_id, std::int64_t delta);

    static constexpr std::size_t STATEMENT_COUNT = 16;

    Connection* m_conn;
    std::array<std::optional<Statement>, STATEMENT_COUNT> m_statements;
    CountUpdates m_counts;
    std::optional<std::int64_t> m_pending_source;
    std::int64_t m_pending_delta = 0;
};

} // namespace quillmoor::persistence::store
