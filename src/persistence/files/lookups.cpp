/*
 * Reads rows of the files table by id or by path. Some lookups run on a connection the caller
 * already holds and pass database errors on unchanged; the others take the database, borrow a
 * connection for one read and turn a failure into text or a logged false. The lookup over many
 * paths builds its SQL to fit the number of paths, then binds one value per marker.
 */
#include "persistence/files/lookups.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "persistence/db/database.hpp"
#include "persistence/files/log.hpp"
#include "persistence/files/row.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::files {

namespace {

// Columns are read by position, so the select list in file_ids_by_paths_sql has to stay id,
// source_id, path.
DbResult<FileIdInfo> file_id_info_from_row(const Statement& row) {
    return FileIdInfo{TRY(row.get<std::int64_t>(0)), TRY(row.get<std::int64_t>(1)), TRY(row.get<std::string>(2))};
}

// One marker per value with separators only between them: 3 gives "?, ?, ?" and 0 gives an empty
// string.
std::string placeholders(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += i ? ", ?" : "?";
    return out;
}

DbResult<std::vector<FileIdInfo>> read_file_ids(Connection& conn, std::span<const std::string> paths) {
    auto stmt = TRY(conn.prepare(file_ids_by_paths_sql(paths.size())));
    TRY(stmt.bind_values(std::vector<SqlValue>(paths.begin(), paths.end())));
    return stmt.collect(file_id_info_from_row);
}

} // namespace

// The only index on paths leads with the source, so the sources go first
// (CROSS JOIN fixes that order) and each (source, path) pair is one seek;
// a plain "path IN" scans every row until statistics suggest a skip-scan.
std::string file_ids_by_paths_sql(std::size_t paths) {
    return fmt::format("SELECT f.id, f.source_id, f.path FROM sources s CROSS JOIN files f "
                       "WHERE f.source_id = s.id AND f.path IN ({}) ORDER BY f.id",
                       placeholders(paths));
}

void to_json(support::json::OrderedJson& j, const FileIdInfo& info) {
    j = support::json::OrderedJson::object();
    j["id"] = info.id;
    j["source_id"] = info.source_id;
    j["path"] = info.path;
}

DbResult<std::optional<models::indexed_file::IndexedFile>> get_file_by_id(Connection& conn, std::int64_t id) {
    auto stmt = TRY(conn.prepare(fmt::format("SELECT {} FROM files f WHERE f.id = ?1", INDEXED_FILE_COLUMNS)));
    TRY(stmt.bind_all(id));
    // No row is a successful empty optional, so the caller can tell a missing id from a failed
    // read.
    if (!TRY(stmt.step())) return std::optional<models::indexed_file::IndexedFile>{};
    return std::optional(TRY(indexed_file_from_row(stmt)));
}

DbResult<std::string> archive_stored_path(Connection& conn, std::int64_t archive_id) {
    return conn.query_value<std::string>("SELECT path FROM files WHERE id = ?1 AND archive_id IS NULL", archive_id);
}

// Rows come in id order, not request order. A path given twice still yields its row once, as IN
// only tests membership, while the same path in two sources yields two rows.
std::expected<std::vector<FileIdInfo>, std::string> get_file_ids_by_paths(const store::Database& db,
                                                                          std::span<const std::string> paths) {
    if (paths.empty()) return std::vector<FileIdInfo>{};
    auto rows = db.with_connection([&](Connection& conn) { return read_file_ids(conn, paths); });
    if (!rows) return std::unexpected(fmt::format("Failed to look up file IDs: {}", rows.error().display()));
    return std::move(*rows);
}

bool file_exists_in_index(const store::Database& db, std::int64_t source_id, std::string_view path) {
    auto found = db.with_connection([&](Connection& conn) {
        return conn.query_optional<std::int64_t>("SELECT 1 FROM files WHERE source_id = ?1 AND path = ?2 LIMIT 1",
                                                 source_id, path);
    });
    if (!found) {
        logger()->warn("file_exists_in_index: lookup failed for {}: {}", path, found.error().display());
        return false;
    }
    // The outer result says the read worked, the inner optional whether a row was found.
    return found->has_value();
}

} // namespace quillmoor::persistence::files
