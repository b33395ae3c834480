/*
 * Reads file and source rows for file operations and rewrites them when files or folders are
 * renamed, moved or imported. The readers that take the database borrow a connection and turn
 * errors into text. The writers run on the caller's connection and open no transaction here, so
 * keeping their several statements together is up to the caller. Both kinds of move clear the
 * destination first, since (source_id, path) is unique, and then change paths in place.
 */
#include "persistence/files/operations.hpp"

#include <map>
#include <vector>

#include "persistence/db/database.hpp"
#include "persistence/db/id_chunks.hpp"
#include "persistence/files/paths.hpp"
#include "persistence/files/writes.hpp"
#include "persistence/sources/counts.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::files {

namespace {

// Both queries read through this function select the same eight columns in this order; a change to
// one list has to be made in the other and here.
DbResult<FileInfo> file_info_from(const Statement& row) {
    FileInfo info;
    info.id = TRY(row.get<std::int64_t>(0));
    info.source_id = TRY(row.get<std::int64_t>(1));
    info.path = TRY(row.get<std::string>(2));
    info.name = TRY(row.get<std::string>(3));
    info.archive_id = TRY(row.get<std::optional<std::int64_t>>(4));
    info.remote_id = TRY(row.get<std::optional<std::string>>(5));
    auto size = TRY(row.get<std::optional<std::int64_t>>(6));
    // A null or negative size becomes 0, so the optional holds a value for each row read here.
    info.size = size && *size > 0 ? *size : 0;
    info.modified_at = TRY(row.get<std::optional<std::int64_t>>(7));
    return info;
}

DbResult<std::vector<std::int64_t>> ids_of(Connection& conn, std::string_view sql, std::int64_t source_id,
                                           std::string_view a, std::string_view b, std::string_view c,
                                           std::string_view d) {
    auto stmt = TRY(conn.prepare(sql));
    TRY(stmt.bind_all(source_id, a, b, c, d));
    return stmt.collect([](const Statement& row) { return row.get<std::int64_t>(0); });
}

// Bound as ?1 source, ?2 old path, ?3/?4 the range below it, ?5 new path.
constexpr const char* UNDER_OLD = SUBTREE_CONDITION;

} // namespace

DbResult<FileInfo> read_file_info(Connection& conn, std::int64_t id) {
    auto stmt = TRY(conn.prepare("SELECT id, source_id, path, name, archive_id, remote_id, size, modified_at "
                                 "FROM files WHERE id = ?1"));
    TRY(stmt.bind_all(id));
    auto rows = TRY(stmt.collect(file_info_from));
    if (rows.empty()) return std::unexpected(DbError::no_rows());
    return rows.front();
}

std::expected<FileInfo, std::string> get_file_info(const store::Database& db, std::int64_t id) {
    auto info = db.with_connection([&](Connection& conn) { return read_file_info(conn, id); });
    if (!info) return std::unexpected(info.error().display());
    return *info;
}

std::expected<std::vector<std::expected<FileInfo, std::string>>, std::string>
get_file_infos(const store::Database& db, std::span<const std::int64_t> ids) {
    auto found = db.with_connection([&](Connection& conn) -> DbResult<std::map<std::int64_t, FileInfo>> {
        std::map<std::int64_t, FileInfo> rows;
        TRY(id_chunks::for_each_row_in_chunks(
            conn,
            "SELECT id, source_id, path, name, archive_id, remote_id, size, modified_at FROM files WHERE id IN ({})",
            ids, [&](const Statement& row) -> DbResult<void> {
                auto info = TRY(file_info_from(row));
                rows.emplace(info.id, std::move(info));
                return {};
            }));
        return rows;
    });
    if (!found) return std::unexpected(found.error().display());
    std::vector<std::expected<FileInfo, std::string>> ordered;
    // Each requested id is looked up in the map, so order and repeats survive: ids 7, 3, 7 with no
    // row for 3 give the row, the no-row text and the same row again. A failed read, in contrast,
    // fails the whole call.
    for (auto id : ids) {
        auto it = found->find(id);
        if (it == found->end())
            ordered.push_back(std::unexpected(DbError::no_rows().display()));
        else
            ordered.push_back(it->second);
    }
    return ordered;
}

std::expected<SourceSummary, std::string> get_source_summary(const store::Database& db, std::int64_t id) {
    auto summary = db.with_connection([&](Connection& conn) -> DbResult<SourceSummary> {
        auto stmt = TRY(conn.prepare("SELECT id, name, type FROM sources WHERE id = ?1"));
        TRY(stmt.bind_all(id));
        auto rows = TRY(stmt.collect([](const Statement& row) -> DbResult<SourceSummary> {
            return SourceSummary{TRY(row.get<std::int64_t>(0)), TRY(row.get<std::string>(1)),
                                 TRY(row.get<std::string>(2))};
        }));
        if (rows.empty()) return std::unexpected(DbError::no_rows());
        return rows.front();
    });
    if (!summary) return std::unexpected(summary.error().display());
    return *summary;
}

std::optional<std::string> local_source_root(const store::Database& db, std::int64_t source_id) {
    auto root = db.with_connection([&](Connection& conn) {
        return conn.query_optional<std::optional<std::string>>(
            "SELECT path FROM sources WHERE id = ?1 AND type = 'local'", source_id);
    });
    // The outer optional is empty when no local source has this id; a null path is the inner one,
    // which the return below hands on as no root too.
    if (!root || !*root) return std::nullopt;
    return **root;
}

// Extension and parent path are derived here from the new values, so the caller has to pass a name
// that is the last component of the new path.
DbResult<void> update_renamed_row(Connection& conn, std::int64_t id, std::string_view new_name,
                                  std::string_view new_path) {
    TRY(conn.execute("UPDATE files SET name = ?1, extension = ?2, path = ?3, parent_path = ?4 WHERE id = ?5", new_name,
                     extension_of(new_name), new_path, parent_path_of(new_path), id));
    return {};
}

DbResult<void> move_row_within_source(Connection& conn, std::int64_t id, std::int64_t source_id,
                                      std::string_view new_path) {
    // The row being moved is left out, so a move onto its own path does not delete it.
    auto stmt = TRY(conn.prepare("SELECT id FROM files WHERE source_id = ?1 AND path = ?2 AND id != ?3"));
    TRY(stmt.bind_all(source_id, new_path, id));
    auto displaced = TRY(stmt.collect([](const Statement& row) { return row.get<std::int64_t>(0); }));
    TRY(delete_file_rows(conn, displaced));
    // Without a '/', rfind gives npos and npos + 1 wraps to 0, so the whole text is the name.
    std::string name(new_path.substr(new_path.rfind('/') + 1));
    return update_renamed_row(conn, id, name, new_path);
}

// The order matters: rows at the destination go first so that the rewrites meet no duplicate path,
// then everything below the folder moves, and last the folder's own row, still found by its old
// path.
DbResult<std::int64_t> move_subtree_rows(Connection& conn, std::int64_t source_id, std::string_view old_path,
                                         std::string_view new_path) {
    auto tree = subtree_of(old_path);
    // The inner select works out where each row would land, and only those paths are cleared.
    // Moving "/a/b" with "/a/b/x.txt" below it to "/a/c" removes a file row at "/a/c/x.txt" but
    // leaves "/a/c/y.txt".
    auto displaced =
        TRY(ids_of(conn,
                   std::string("SELECT id FROM files WHERE source_id = ?1 AND path IN (SELECT ?5 || substr(path, "
                               "length(?2) + 1) FROM files WHERE ") +
                       SUBTREE_CONDITION + ")",
                   source_id, old_path, tree.below_from, tree.below_until, new_path));
    TRY(delete_file_rows(conn, displaced));
    TRY(conn.execute(std::string("DELETE FROM folders WHERE source_id = ?1 AND path IN (SELECT ?5 || "
                                 "substr(path, length(?2) + 1) FROM folders WHERE ") +
                         SUBTREE_CONDITION + ")",
                     source_id, old_path, tree.below_from, tree.below_until, new_path));
    // length and substr both count characters, so the cut also falls right after the old path in
    // non-ASCII names. From "/a/b" to "/a/c", "/a/b/x/f.txt" keeps "/x/f.txt" and becomes
    // "/a/c/x/f.txt"; a direct child's parent "/a/b" keeps nothing and becomes "/a/c". The old
    // path itself is excluded because its parent lies above the prefix, and the cut would make the
    // folder its own parent.
    std::string rewrite = std::string("SET path = ?5 || substr(path, length(?2) + 1), parent_path = ?5 || "
                                      "substr(parent_path, length(?2) + 1) WHERE ") +
                          UNDER_OLD + " AND path != ?2";
    auto moved =
        TRY(conn.execute("UPDATE files " + rewrite, source_id, old_path, tree.below_from, tree.below_until, new_path));
    TRY(conn.execute("UPDATE folders " + rewrite, source_id, old_path, tree.below_from, tree.below_until, new_path));
    std::string name(new_path.substr(new_path.rfind('/') + 1));
    TRY(conn.execute("UPDATE folders SET path = ?1, name = ?2, parent_path = ?3 WHERE source_id = ?4 AND path = ?5",
                     new_path, name, parent_path_of(new_path), source_id, old_path));
    return moved;
}

DbResult<std::int64_t> upsert_imported_file(Connection& conn, const ImportedFile& f) {
    auto existing = TRY(conn.query_optional<std::int64_t>("SELECT id FROM files WHERE source_id = ?1 AND path = ?2",
                                                          f.source_id, f.path));
    if (existing) {
        // Columns not named here, such as remote_id and archive_id, keep their values, and the
        // source's file count stays because no row is added.
        TRY(conn.execute("UPDATE files SET name = ?1, extension = ?2, size = ?3, modified_at = ?4, is_hidden = ?5, "
                         "parent_path = ?6 WHERE id = ?7",
                         f.name, f.extension, f.size, f.modified_at, f.is_hidden, parent_path_of(f.path), *existing));
        return *existing;
    }
    TRY(conn.execute("INSERT INTO files (source_id, name, extension, path, size, modified_at, is_hidden, parent_path) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                     f.source_id, f.name, f.extension, f.path, f.size, f.modified_at, f.is_hidden,
                     parent_path_of(f.path)));
    // Read straight after the insert, before another insert on this connection could change it.
    auto id = conn.last_insert_rowid();
    TRY(counts::apply_count_delta(conn, f.source_id, 1));
    return id;
}

} // namespace quillmoor::persistence::files
