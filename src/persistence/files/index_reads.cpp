#include "persistence/files/index_reads.hpp"

#include <optional>

#include "support/error.hpp"

namespace quillmoor::persistence::files {

namespace {

// Starting from the members (the archive_id index) reads a few rows instead
// of every row of the source; the unary "+" keeps the planner from scanning
// the source's rows instead.
constexpr const char* INDEXED_ARCHIVES =
    "SELECT f.id, f.path, f.modified_at, f.size\n"
    "FROM files f\n"
    "WHERE +f.source_id = ?1 AND +f.archive_id IS NULL\n"
    "AND f.id IN (SELECT c.archive_id FROM files c WHERE c.archive_id IS NOT NULL)";

std::optional<IndexedArchive> read_archive_row(const Statement& row) {
    auto id = row.get<std::int64_t>(0);
    auto path = row.get<std::string>(1);
    auto modified_at = row.get<std::int64_t>(2);
    auto size = row.get<std::int64_t>(3);
    if (!id || !path || !modified_at || !size) return std::nullopt;
    return IndexedArchive{*id, std::move(*path), *modified_at, *size};
}

} // namespace

DbResult<std::vector<IndexedArchive>> read_indexed_archives(Connection& conn, std::int64_t source_id) {
    auto stmt = TRY(conn.prepare(INDEXED_ARCHIVES));
    TRY(stmt.bind_all(source_id));
    std::vector<IndexedArchive> archives;
    for (;;) {
        auto more = stmt.step();
        if (!more || !*more) break; // a failing row ends the listing with what it has
        if (auto stored = read_archive_row(stmt)) archives.push_back(std::move(*stored));
    }
    return archives;
}

} // namespace quillmoor::persistence::files
