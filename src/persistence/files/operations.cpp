#include "persistence/files/operations.hpp"

#include <map>
#include <vector>

#include <sys/stat.h>

#include "platform/sys_files.hpp"

#include "persistence/sources/counts.hpp"
#include "persistence/files/sources.hpp"
#include "persistence/db/id_chunks.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/files/paths.hpp"
#include "persistence/db/database.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::files {

namespace {

DbResult<FileInfo> file_info_from(const Statement& row) {
    FileInfo info;
    info.id = TRY(row.get<std::int64_t>(0));
    info.source_id = TRY(row.get<std::int64_t>(1));
    info.path = TRY(row.get<std::string>(2));
    info.name = TRY(row.get<std::string>(3));
    info.archive_id = TRY(row.get<std::optional<std::int64_t>>(4));
    info.remote_id = TRY(row.get<std::optional<std::string>>(5));
    auto size = TRY(row.get<std::optional<std::int64_t>>(6));
    info.size = size && *size > 0 ? *size : 0;
    info.modified_at = TRY(row.get<std::optional<std::int64_t>>(7));
    return info;
}

// Removes file rows by id with their archive members and counts them off.
DbResult<void> remove_file_rows(Connection& conn, const std::vector<std::int64_t>& ids) {
    if (ids.empty()) return {};
    auto removed = TRY(counts::count_rows_removed_by_ids_per_source(conn, ids));
    for (auto id : ids) TRY(conn.execute("DELETE FROM files WHERE id = ?1", id));
    for (auto [source, count] : removed) TRY(counts::apply_count_delta(conn, source, -count));
    return {};
}

DbResult<std::vector<std::int64_t>> ids_of(Connection& conn, std::string_view sql, std::int64_t source_id,
                                           std::string_view a, std::string_view b, std::string_view c,
                                           std::string_view d) {
    auto stmt = TRY(conn.prepare(sql));
    TRY(stmt.bind_all(source_id, a, b, c, d));
    return stmt.collect([](const Statement& row) { return row.get<std::int64_t>(0); });
}

// Bound as ?1 source, ?2 old path, ?3/?4 the range below it, ?5 new path.
constexpr const char* UNDER_OLD = "source_id = ?1 AND (path = ?2 OR (path >= ?3 AND path < ?4))";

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
            conn, "SELECT id, source_id, path, name, archive_id, remote_id, size, modified_at FROM files WHERE id IN ({})",
            ids, [&](const Statement& row) -> DbResult<void> {
                auto info = TRY(file_info_from(row));
                rows.emplace(info.id, std::move(info));
                return {};
            }));
        return rows;
    });
    if (!found) return std::unexpected(found.error().display());
    std::vector<std::expected<FileInfo, std::string>> ordered;
    for (auto id : ids) {
        auto it = found->find(id);
        if (it == found->end()) ordered.push_back(std::unexpected(DbError::no_rows().display()));
        else ordered.push_back(it->second);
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
    if (!root || !*root) return std::nullopt;
    return **root;
}

DbResult<void> update_renamed_row(Connection& conn, std::int64_t id, std::string_view new_name,
                                  std::string_view new_path) {
    TRY(conn.execute("UPDATE files SET name = ?1, extension = ?2, path = ?3, parent_path = ?4 WHERE id = ?5",
                     new_name, extension_of(new_name), new_path, parent_path_of(new_path), id));
    return {};
}

DbResult<void> move_row_within_source(Connection& conn, std::int64_t id, std::int64_t source_id,
                                      std::string_view new_path) {
    auto stmt = TRY(conn.prepare("SELECT id FROM files WHERE source_id = ?1 AND path = ?2 AND id != ?3"));
    TRY(stmt.bind_all(source_id, new_path, id));
    auto displaced = TRY(stmt.collect([](const Statement& row) { return row.get<std::int64_t>(0); }));
    TRY(remove_file_rows(conn, displaced));
    std::string name(new_path.substr(new_path.rfind('/') + 1));
    return update_renamed_row(conn, id, name, new_path);
}

DbResult<std::int64_t> move_subtree_rows(Connection& conn, std::int64_t source_id, std::string_view old_path,
                                         std::string_view new_path) {
    auto tree = subtree_of(old_path);
    auto displaced = TRY(ids_of(conn,
                                "SELECT id FROM files WHERE source_id = ?1 AND path IN (SELECT ?5 || substr(path, "
                                "length(?2) + 1) FROM files WHERE source_id = ?1 AND (path = ?2 OR (path >= ?3 AND "
                                "path < ?4)))",
                                source_id, old_path, tree.below_from, tree.below_until, new_path));
    TRY(remove_file_rows(conn, displaced));
    TRY(conn.execute("DELETE FROM folders WHERE source_id = ?1 AND path IN (SELECT ?5 || substr(path, length(?2) + 1) "
                     "FROM folders WHERE source_id = ?1 AND (path = ?2 OR (path >= ?3 AND path < ?4)))",
                     source_id, old_path, tree.below_from, tree.below_until, new_path));
    std::string rewrite = std::string("SET path = ?5 || substr(path, length(?2) + 1), parent_path = ?5 || "
                                      "substr(parent_path, length(?2) + 1) WHERE ") + UNDER_OLD + " AND path != ?2";
    auto moved = TRY(conn.execute("UPDATE files " + rewrite, source_id, old_path, tree.below_from, tree.below_until,
                                  new_path));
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
        TRY(conn.execute("UPDATE files SET name = ?1, extension = ?2, size = ?3, modified_at = ?4, is_hidden = ?5, "
                         "parent_path = ?6 WHERE id = ?7",
                         f.name, f.extension, f.size, f.modified_at, f.is_hidden, parent_path_of(f.path), *existing));
        return *existing;
    }
    TRY(conn.execute("INSERT INTO files (source_id, name, extension, path, size, modified_at, is_hidden, parent_path) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                     f.source_id, f.name, f.extension, f.path, f.size, f.modified_at, f.is_hidden,
                     parent_path_of(f.path)));
    auto id = conn.last_insert_rowid();
    TRY(counts::apply_count_delta(conn, f.source_id, 1));
    return id;
}

namespace {

constexpr std::size_t ROWS_PER_TRANSACTION = 1000;

struct PlacedRow {
    std::size_t index = 0;
    std::int64_t source_id = 0;
    std::string name;
    std::string path;
    std::int64_t size = 0;
    std::int64_t modified_at = 0;
};

// Folder by folder: the source that holds each placed file, and what it is now.
std::vector<PlacedRow> placed_rows(const store::Database& db, const std::vector<std::string>& paths) {
    std::map<std::string, std::optional<std::int64_t>> source_of_folder;
    std::vector<PlacedRow> rows;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const auto& path = paths[i];
        auto folder = parent_path_of(path);
        auto known = source_of_folder.find(folder);
        if (known == source_of_folder.end()) known = source_of_folder.emplace(folder, find_source_for_path(db, path)).first;
        if (!known->second) continue;
        auto st = platform::sys::file_status(path, platform::sys::Follow::Links);
        if (!st) continue;
        rows.push_back({i, *known->second, path.substr(path.rfind('/') + 1), path, static_cast<std::int64_t>(st->st_size),
                        st->st_mtim.tv_sec > 0 ? static_cast<std::int64_t>(st->st_mtim.tv_sec) : 0});
    }
    return rows;
}

// The statements of one chunk, prepared once; each source's count moves once.
struct PlacedWriter {
    Statement insert;
    Statement refresh;
    std::map<std::int64_t, std::int64_t> added;

    static DbResult<PlacedWriter> prepare(Connection& conn) {
        return PlacedWriter{
            TRY(conn.prepare("INSERT OR IGNORE INTO files (source_id, name, extension, path, size, modified_at, "
                             "parent_path) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")),
            TRY(conn.prepare("UPDATE files SET size = ?1, modified_at = ?2 WHERE source_id = ?3 AND path = ?4")),
            {}};
    }

    DbResult<std::optional<std::int64_t>> write(Connection& conn, const PlacedRow& row) {
        insert.reset();
        TRY(insert.bind_all(row.source_id, row.name, extension_of(row.name), row.path, row.size, row.modified_at,
                            parent_path_of(row.path)));
        if (TRY(insert.execute()) == 0) {
            refresh.reset();
            TRY(refresh.bind_all(row.size, row.modified_at, row.source_id, row.path));
            TRY(refresh.execute());
            return std::optional<std::int64_t>{};
        }
        ++added[row.source_id];
        return std::optional(conn.last_insert_rowid());
    }

    DbResult<void> apply_counts(Connection& conn) {
        for (auto [source, count] : added) TRY(counts::apply_count_delta(conn, source, count));
        return {};
    }
};

} // namespace

std::vector<std::optional<std::int64_t>> insert_copied_files(const store::Database& db,
                                                             const std::vector<std::string>& paths) {
    std::vector<std::optional<std::int64_t>> ids(paths.size());
    auto rows = placed_rows(db, paths);
    for (std::size_t start = 0; start < rows.size(); start += ROWS_PER_TRANSACTION) {
        std::size_t end = std::min(rows.size(), start + ROWS_PER_TRANSACTION);
        auto written = db.with_connection_mut([&](Connection& conn) {
            return in_transaction(conn, [&](Connection& c) -> DbResult<void> {
                auto writer = TRY(PlacedWriter::prepare(c));
                for (std::size_t i = start; i < end; ++i) ids[rows[i].index] = TRY(writer.write(c, rows[i]));
                return writer.apply_counts(c);
            });
        });
        if (!written)
            for (std::size_t i = start; i < end; ++i) ids[rows[i].index].reset();
    }
    return ids;
}

} // namespace quillmoor::persistence::files
