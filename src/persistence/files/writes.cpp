#include "persistence/files/writes.hpp"

#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "models/file_entry.hpp"
#include "persistence/db/database.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/files/paths.hpp"
#include "persistence/files/sources.hpp"
#include "persistence/folders/folders.hpp"
#include "persistence/sources/counts.hpp"
#include "platform/sys.hpp"
#include "support/error.hpp"
#include "support/log.hpp"
#include "support/utf8.hpp"

namespace quillmoor::persistence::files {

namespace {

auto logger() { return support::log::get("quillmoor_lib::persistence::files"); }

struct CopiedRow {
    std::int64_t source_id = 0;
    std::string name;
    std::optional<std::string> extension;
    std::string path;
    std::int64_t size = 0;
    std::int64_t modified_at = 0;
};

// Follows symbolic links, as the copy's destination is what gets catalogued.
std::expected<CopiedRow, std::string> read_copied_row(std::int64_t source_id, const std::string& path) {
    auto found = platform::sys::stat_at(AT_FDCWD, path.c_str(), platform::sys::Follow::Links);
    if (!found) return std::unexpected(std::system_category().message(found.error().errno_code));
    const struct stat& metadata = *found;
    CopiedRow row;
    row.source_id = source_id;
    row.name = std::string(models::file_entry::last_component(path));
    row.extension = extension_of(row.name);
    row.path = path;
    row.size = static_cast<std::int64_t>(metadata.st_size);
    row.modified_at = metadata.st_mtim.tv_sec > 0 ? static_cast<std::int64_t>(metadata.st_mtim.tv_sec) : 0;
    return row;
}

// An existing row is refreshed rather than replaced, so its id, and the
// tags and label hanging off that id, survive a copy over it.
DbResult<std::optional<std::int64_t>> write_copied_row(Connection& conn, const CopiedRow& row) {
    auto inserted = TRY(conn.execute(
        "INSERT OR IGNORE INTO files (source_id, name, extension, path, size, modified_at, parent_path) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        row.source_id, row.name, row.extension, row.path, row.size, row.modified_at, parent_path_of(row.path)));
    if (inserted == 0) {
        TRY(conn.execute("UPDATE files SET size = ?1, modified_at = ?2 WHERE source_id = ?3 AND path = ?4", row.size,
                         row.modified_at, row.source_id, row.path));
        return std::optional<std::int64_t>{};
    }
    auto id = conn.last_insert_rowid();
    TRY(counts::apply_count_delta(conn, row.source_id, 1));
    return std::optional(id);
}

struct CloudRow {
    std::int64_t source_id;
    std::string_view remote_id;
    std::string_view name;
    std::optional<std::string> extension;
    std::string_view path;
    std::int64_t size;
    std::int64_t modified_at;
    std::optional<std::string_view> mime_type;
};

DbResult<std::int64_t> write_cloud_row(Connection& conn, const CloudRow& row) {
    auto existing = TRY(conn.query_optional<std::int64_t>("SELECT id FROM files WHERE source_id = ?1 AND path = ?2",
                                                          row.source_id, row.path));
    auto parent = parent_path_of(row.path);
    if (existing) {
        TRY(conn.execute("UPDATE files SET name = ?1, extension = ?2, size = ?3, modified_at = ?4, "
                         "remote_id = ?5, mime_type = ?6, parent_path = ?7 WHERE id = ?8",
                         row.name, row.extension, row.size, row.modified_at, row.remote_id, row.mime_type, parent,
                         *existing));
        return *existing;
    }
    TRY(conn.execute("INSERT INTO files (source_id, name, extension, path, size, modified_at, remote_id, mime_type, "
                     "parent_path) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                     row.source_id, row.name, row.extension, row.path, row.size, row.modified_at, row.remote_id,
                     row.mime_type, parent));
    auto id = conn.last_insert_rowid();
    TRY(counts::apply_count_delta(conn, row.source_id, 1));
    return id;
}

DbResult<void> delete_rows(Connection& conn, std::span<const std::int64_t> ids) {
    auto removed = TRY(counts::count_rows_removed_by_ids_per_source(conn, ids));
    auto del = TRY(conn.prepare("DELETE FROM files WHERE id = ?1"));
    for (auto id : ids) {
        del.reset();
        TRY(del.bind_all(id));
        TRY(del.execute());
    }
    for (auto [source_id, count] : removed) TRY(counts::apply_count_delta(conn, source_id, -count));
    return {};
}

} // namespace

// Paths are taken as the bytes they are: '\' is a name character, and a path
// that is not valid UTF-8 is not catalogued (the indexer skips such names too).
std::optional<std::int64_t> insert_copied_file(const store::Database& db, const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (!support::utf8::is_valid_utf8(text)) {
        logger()->debug("insert_copied_file: skipping a path that is not valid UTF-8");
        return std::nullopt;
    }
    auto source_id = find_source_for_path(db, text);
    if (!source_id) {
        logger()->debug("insert_copied_file: no source found for path {}", text);
        return std::nullopt;
    }
    auto row = read_copied_row(*source_id, text);
    if (!row) {
        logger()->warn("insert_copied_file: failed to get metadata for {}: {}", text, row.error());
        return std::nullopt;
    }
    auto id = db.with_connection_mut([&](Connection& conn) {
        return in_transaction(conn, [&](Connection& c) { return write_copied_row(c, *row); });
    });
    if (!id) {
        logger()->warn("insert_copied_file: failed to insert {}: {}", text, id.error().display());
        return std::nullopt;
    }
    if (*id)
        logger()->debug("insert_copied_file: inserted file {} into database with id {}", text, **id);
    else
        logger()->debug("insert_copied_file: file {} already exists in database", text);
    return *id;
}

std::optional<std::int64_t> insert_cloud_file(const store::Database& db, std::int64_t source_id,
                                              std::string_view remote_item_id, std::string_view name,
                                              std::string_view path, std::int64_t size,
                                              std::optional<std::int64_t> modified_at,
                                              std::optional<std::string_view> mime_type) {
    CloudRow row{source_id, remote_item_id, name, extension_of(name), path, size, modified_at.value_or(0), mime_type};
    auto id = db.with_connection_mut(
        [&](Connection& conn) { return in_transaction(conn, [&](Connection& c) { return write_cloud_row(c, row); }); });
    if (!id) {
        logger()->warn("insert_cloud_file: failed to insert {}: {}", path, id.error().display());
        return std::nullopt;
    }
    logger()->debug("insert_cloud_file: inserted/found cloud file {} with id {}", path, *id);
    return *id;
}

std::expected<void, std::string> delete_files_by_ids(const store::Database& db, std::span<const std::int64_t> ids) {
    if (ids.empty()) return {};
    auto deleted = db.with_connection_mut(
        [&](Connection& conn) { return in_transaction(conn, [&](Connection& c) { return delete_rows(c, ids); }); });
    if (!deleted) return std::unexpected("Failed to delete files from database: " + deleted.error().display());
    return {};
}

void ensure_parent_folder_tracked(const store::Database& db, std::int64_t source_id,
                                  const std::filesystem::path& path) {
    if (!path.has_parent_path() || path.parent_path() == path) return;
    auto parent = path.parent_path();
    std::error_code ec;
    if (!std::filesystem::is_directory(parent, ec)) return;
    const std::string& text = parent.native();
    if (!support::utf8::is_valid_utf8(text)) return;
    auto name = std::string(models::file_entry::last_component(text));
    (void)db.with_connection_mut([&](Connection& conn) -> DbResult<void> {
        if (TRY(folders::has_files_below(conn, source_id, text))) return {};
        TRY(folders::upsert_folder_row(conn, source_id, text, name));
        return {};
    });
}

} // namespace quillmoor::persistence::files
