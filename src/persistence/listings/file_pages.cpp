#include "persistence/listings/file_pages.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <sqlite3.h>

#include "persistence/db/read_steps.hpp"
#include "persistence/files/row.hpp"
#include "persistence/listings/listing_sql.hpp"
#include "persistence/listings/order_by.hpp"
#include "persistence/schema/schema.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::listings {

namespace {

constexpr const char* ARCHIVE_MEMBER_COUNT_SQL =
    "SELECT COUNT(*) FROM files WHERE source_id = ?1 AND archive_id IS NOT NULL";

constexpr const char* DISTINCT_EXTENSIONS_SQL =
    "SELECT DISTINCT extension FROM files\n"
    "WHERE extension IS NOT NULL AND extension != '' AND +archive_id IS NULL\n"
    "ORDER BY extension";

// Wire pages are unsigned; beyond the signed range a limit or offset is as
// good as the largest one SQLite takes.
std::int64_t page_value(std::uint64_t value) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::int64_t>::max()));
}

} // namespace

// Each count names the index that holds exactly its rows, so that it reads
// no table row: the planner, left to itself, may count through an index of
// all the source's rows and read each to test it.
std::string_view file_count_sql(bool show_hidden, bool indexed) {
    if (!indexed)
        return "SELECT COUNT(*) FROM files WHERE source_id = ?1 AND archive_id IS NULL AND (is_hidden = 0 OR ?2 = 1)";
    return show_hidden ? "SELECT COUNT(*) FROM files INDEXED BY idx_files_source_top_name "
                         "WHERE source_id = ?1 AND archive_id IS NULL"
                       : "SELECT COUNT(*) FROM files INDEXED BY idx_files_source_shown_name "
                         "WHERE source_id = ?1 AND is_hidden = 0 AND archive_id IS NULL";
}

namespace {

// Ties in name run by row id, the order the name indexes keep them in.
std::string page_order(models::SortColumn sort_by, models::SortDirection sort_dir) {
    if (sort_by != models::SortColumn::Name) return to_order_by(sort_by, sort_dir, "files");
    return sort_dir == models::SortDirection::Asc ? "files.name COLLATE NOCASE ASC, files.id ASC"
                                                  : "files.name COLLATE NOCASE DESC, files.id DESC";
}

} // namespace

// The colour-label order correlates its subquery with the outer row's id,
// so the columns are qualified with the table's own name.
std::string file_page_sql(models::SortColumn sort_by, models::SortDirection sort_dir) {
    return fmt::format("SELECT id, source_id, name, extension, path, size, modified_at, archive_id, archive_path, "
                       "remote_id, mime_type, is_bundle\n"
                       "FROM files\n"
                       "WHERE source_id = ?1 AND archive_id IS NULL AND (is_hidden = 0 OR ?2 = 1)\n"
                       "ORDER BY {}\n"
                       "LIMIT ?3 OFFSET ?4",
                       page_order(sort_by, sort_dir));
}

DbResult<std::vector<models::indexed_file::IndexedFile>> read_file_page(Connection& conn,
                                                                        const FilePageRequest& request) {
    auto stmt = TRY(prepare_read_step(conn, file_page_sql(request.sort_by, request.sort_dir)));
    TRY(stmt.bind_all(source_id_param(request.source_id), request.show_hidden, page_value(request.limit),
                      page_value(request.offset)));
    return stmt.collect([](const Statement& row) { return files::indexed_file_from_row(row); });
}

DbResult<std::uint64_t> read_file_count(Connection& conn, models::SourceId source_id, bool show_hidden) {
    bool indexed = show_hidden ? has_files_source_top_name_index(conn) : has_files_source_shown_name_index(conn);
    auto stmt = TRY(prepare_read_step(conn, file_count_sql(show_hidden, indexed)));
    if (indexed)
        TRY(stmt.bind_all(source_id_param(source_id)));
    else
        TRY(stmt.bind_all(source_id_param(source_id), show_hidden));
    if (!TRY(stmt.step())) return std::unexpected(DbError::no_rows());
    return TRY(stmt.get<std::uint64_t>(0));
}

DbResult<std::uint64_t> read_archive_member_count(Connection& conn, models::SourceId source_id) {
    auto stmt = TRY(prepare_read_step(conn, ARCHIVE_MEMBER_COUNT_SQL));
    TRY(stmt.bind_all(source_id_param(source_id)));
    if (!TRY(stmt.step())) return std::unexpected(DbError::no_rows());
    return TRY(stmt.get<std::uint64_t>(0));
}

DbResult<std::vector<std::string>> read_distinct_extensions(Connection& conn) {
    auto stmt = TRY(conn.prepare(DISTINCT_EXTENSIONS_SQL));
    std::vector<std::string> out;
    while (TRY(stmt.step())) {
        if (sqlite3_column_type(stmt.raw(), 0) != SQLITE_TEXT) continue;
        out.push_back(TRY(stmt.get<std::string>(0)));
    }
    return out;
}

} // namespace quillmoor::persistence::listings
