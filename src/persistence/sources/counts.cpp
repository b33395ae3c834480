#include "persistence/sources/counts.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "support/error.hpp"

namespace quillmoor::persistence::counts {

DbResult<std::int64_t> cached_count(Connection& conn, std::int64_t source_id) {
    return conn.query_value<std::int64_t>("SELECT file_count FROM sources WHERE id = ?1", source_id);
}

DbResult<void> apply_count_delta(Connection& conn, std::int64_t source_id, std::int64_t delta) {
    if (delta == 0) return {};
    TRY(conn.execute("UPDATE sources SET file_count = file_count + ?1 WHERE id = ?2", delta, source_id));
    return {};
}

// Archive members can themselves be archives; the cascade removes every
// level, so the count follows archive_id recursively. UNION counts a row
// that is both selected and a member once.
std::string rows_removed_sql(std::string_view condition, std::string_view table) {
    return fmt::format("WITH RECURSIVE removed(id) AS (SELECT id FROM {} WHERE ({}) "
                       "UNION SELECT f.id FROM files f JOIN removed r ON f.archive_id = r.id) "
                       "SELECT COUNT(*) FROM removed",
                       table, condition);
}

DbResult<std::int64_t> count_rows_removed_by(Connection& conn, std::string_view condition,
                                             const std::vector<SqlValue>& params, std::string_view table) {
    auto stmt = TRY(conn.prepare(rows_removed_sql(condition, table)));
    TRY(stmt.bind_values(params));
    if (!TRY(stmt.step())) return std::unexpected(DbError::no_rows());
    return stmt.get<std::int64_t>(0);
}

// The ids go into the statement text (they are integers), so a list of any
// length needs no parameter limit and one statement.
DbResult<std::vector<std::pair<std::int64_t, std::int64_t>>>
count_rows_removed_by_ids_per_source(Connection& conn, std::span<const std::int64_t> ids) {
    if (ids.empty()) return std::vector<std::pair<std::int64_t, std::int64_t>>{};
    auto stmt = TRY(conn.prepare(
        fmt::format("WITH RECURSIVE removed(id, source_id) AS (SELECT id, source_id FROM files WHERE id IN ({}) "
                    "UNION SELECT f.id, f.source_id FROM files f JOIN removed r ON f.archive_id = r.id) "
                    "SELECT source_id, COUNT(*) FROM removed GROUP BY source_id",
                    fmt::join(ids, ","))));
    return stmt.collect([](const Statement& s) -> DbResult<std::pair<std::int64_t, std::int64_t>> {
        return std::pair{TRY(s.get<std::int64_t>(0)), TRY(s.get<std::int64_t>(1))};
    });
}

} // namespace quillmoor::persistence::counts
