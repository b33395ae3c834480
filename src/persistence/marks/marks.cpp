/*
 * Saves a source's mark assignments as (path, mark id) pairs and later writes them back against
 * the file ids those paths have by then. One body of code serves each kind of mark: table, column
 * and index names and the insert verb come from MarkTables and are formatted into the SQL, while
 * ids and paths are bound as values.
 */
#include "persistence/marks/marks.hpp"

#include <unordered_set>

#include <fmt/format.h>

#include "persistence/db/id_chunks.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/db/unix_now.hpp"
#include "persistence/files/source_file_lookup.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::marks {

namespace {

// Which of the saved mark ids still name a mark.
DbResult<std::unordered_set<std::int64_t>> existing_ids(Connection& conn, const MarkTables& tables,
                                                        std::span<const SavedMark> saved) {
    // The set drops repeats and the vector gives the contiguous ids a span needs: marks 5, 5, 9
    // are asked for as 5, 9.
    std::unordered_set<std::int64_t> wanted_set;
    std::vector<std::int64_t> wanted;
    for (const auto& m : saved)
        if (wanted_set.insert(m.mark_id).second) wanted.push_back(m.mark_id);
    std::unordered_set<std::int64_t> existing;
    // The doubled braces survive this format call as "{}", the slot left for each chunk's
    // placeholders.
    TRY(id_chunks::for_each_row_in_chunks(conn, fmt::format("SELECT id FROM {} WHERE id IN ({{}})", tables.marks),
                                          std::span<const std::int64_t>(wanted),
                                          [&](const Statement& row) -> DbResult<void> {
                                              existing.insert(TRY(row.get<std::int64_t>(0)));
                                              return {};
                                          }));
    return existing;
}

} // namespace

DbResult<std::vector<SavedMark>> save_for_source(Connection& conn, const MarkTables& tables,
                                                 models::SourceId source_id) {
    auto stmt = TRY(conn.prepare(fmt::format("SELECT f.path, a.{} FROM {} a INNER JOIN files f ON a.file_id = f.id "
                                             "WHERE f.source_id = ?1",
                                             tables.mark_column, tables.assignments)));
    TRY(stmt.bind_all(source_id));
    return stmt.collect([](const Statement& row) -> DbResult<SavedMark> {
        return SavedMark{TRY(row.get<std::string>(0)), TRY(row.get<std::int64_t>(1))};
    });
}

DbResult<SkippedMarks> restore_for_source(Connection& conn, const MarkTables& tables, models::SourceId source_id,
                                          std::span<const SavedMark> saved) {
    // One time is shared by all restored rows; a SavedMark does not carry the original creation
    // time.
    std::int64_t created_at = unix_now();
    SkippedMarks skipped;
    TRY(in_transaction(conn, [&](Connection& c) -> DbResult<void> {
        // Checked inside the transaction, together with the inserts that rely on the answer.
        auto existing = TRY(existing_ids(c, tables, saved));
        auto find_file = TRY(c.prepare(FIND_SOURCE_FILE_SQL));
        auto insert = TRY(c.prepare(fmt::format("{} INTO {} (file_id, {}, created_at) VALUES (?1, ?2, ?3)",
                                                tables.insert, tables.assignments, tables.mark_column)));
        for (const auto& m : saved) {
            if (!existing.contains(m.mark_id)) {
                // A new entry starts at 0, so three saved pairs of a deleted mark end as 3.
                ++skipped[m.mark_id];
                continue;
            }
            auto file_id = TRY(source_file_at(find_file, source_id, m.path));
            // A path with no file now is passed over without being counted, so the result tells of
            // deleted marks only.
            if (!file_id) continue;
            // The statement was stepped for the previous pair and must be reset before it takes
            // new values.
            insert.reset();
            TRY(insert.bind_all(*file_id, m.mark_id, created_at));
            TRY(insert.execute());
        }
        return {};
    }));
    return skipped;
}

// The marks' own index: with statistics the planner read every assignment
// through the (file, mark) index instead.
std::string carries_any_condition(const MarkTables& tables, std::string_view in_list) {
    // The enclosing query must alias the files table as f, and the named index must exist or the
    // statement will not prepare. For TAGS and "?,?" the inner condition reads "tag_id IN (?,?)".
    return fmt::format("f.id IN (SELECT file_id FROM {} INDEXED BY {} WHERE {} IN ({}))", tables.assignments,
                       tables.by_mark, tables.mark_column, in_list);
}

} // namespace quillmoor::persistence::marks
