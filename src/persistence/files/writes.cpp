/*
 * Turns finished file operations into catalogue rows. A local copy is matched to its source, read
 * from disk and passed to CopiedWriter, which inserts a row or refreshes the one there; the batch
 * form does the same in chunks. A remote upload is written from the caller's values, since there
 * is no local file to read. Wherever rows are created or deleted, the count changes for their
 * sources are applied in the same transaction. delete_file_rows opens no transaction itself and
 * relies on its caller for one.
 */
#include "persistence/files/writes.hpp"

#include <algorithm>
#include <map>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "models/file_entry.hpp"
#include "persistence/db/database.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/files/log.hpp"
#include "persistence/files/paths.hpp"
#include "persistence/files/sources.hpp"
#include "persistence/folders/folders.hpp"
#include "persistence/sources/counts.hpp"
#include "platform/sys.hpp"
#include "support/error.hpp"
#include "support/utf8.hpp"

namespace quillmoor::persistence::files {

namespace {

// A file just placed on a local disk, as its row will read.
struct CopiedRow {
    std::int64_t source_id = 0;
    std::string name;
    std::string path;
    std::int64_t size = 0;
    std::int64_t modified_at = 0;
};

// Follows symbolic links, as the copy's destination is what gets catalogued.
std::expected<CopiedRow, std::string> read_copied_row(std::int64_t source_id, const std::string& path) {
    auto found = platform::sys::stat_at(AT_FDCWD, path.c_str(), platform::sys::Follow::Links);
    if (!found) return std::unexpected(std::system_category().message(found.error().errno_code));
    const struct stat& metadata = *found;
    // Times at or before the epoch are stored as 0, so the column never receives a negative time
    // from here.
    return CopiedRow{source_id, std::string(models::file_entry::last_component(path)), path,
                     static_cast<std::int64_t>(metadata.st_size),
                     metadata.st_mtim.tv_sec > 0 ? static_cast<std::int64_t>(metadata.st_mtim.tv_sec) : 0};
}

// Writes copied rows with statements prepared once per transaction; each
// source's count moves once at the end. An existing row is refreshed rather
// than replaced, so its id, and the tags and label hanging off that id,
// survive a copy over it.
struct CopiedWriter {
    Statement insert;
    Statement refresh;
    // Rows created so far per source id; refreshed rows are not counted. It reaches the database
    // only through apply_counts.
    std::map<std::int64_t, std::int64_t> added;

    static DbResult<CopiedWriter> prepare(Connection& conn) {
        return CopiedWriter{
            TRY(conn.prepare("INSERT OR IGNORE INTO files (source_id, name, extension, path, size, modified_at, "
                             "parent_path) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")),
            TRY(conn.prepare("UPDATE files SET size = ?1, modified_at = ?2 WHERE source_id = ?3 AND path = ?4")),
            {}};
    }

    // The id of a row created; none for a row that was there.
    DbResult<std::optional<std::int64_t>> write(Connection& conn, const CopiedRow& row) {
        // Both statements serve many rows, so each is reset before it takes new bindings.
        insert.reset();
        TRY(insert.bind_all(row.source_id, row.name, extension_of(row.name), row.path, row.size, row.modified_at,
                            parent_path_of(row.path)));
        // Zero changed rows means that OR IGNORE skipped the insert because of a row already
        // there. The refresh then finds that row by source and path and touches only its size and
        // time.
        if (TRY(insert.execute()) == 0) {
            refresh.reset();
            TRY(refresh.bind_all(row.size, row.modified_at, row.source_id, row.path));
            TRY(refresh.execute());
            return std::optional<std::int64_t>{};
        }
        ++added[row.source_id];
        // Read straight after the insert, as a later insert on this connection would replace the
        // value.
        return std::optional(conn.last_insert_rowid());
    }

    // Call once, after the last write and inside the same transaction: the totals are not cleared,
    // so a second call would add them again.
    DbResult<void> apply_counts(Connection& conn) {
        for (auto [source, count] : added) TRY(counts::apply_count_delta(conn, source, count));
        return {};
    }
};

// Writes the rows in one transaction; gives the id created for each.
DbResult<std::vector<std::optional<std::int64_t>>> write_copied_rows(const store::Database& db,
                                                                     std::span<const CopiedRow> rows) {
    return db.with_connection_mut([&](Connection& conn) {
        return in_transaction(conn, [&](Connection& c) -> DbResult<std::vector<std::optional<std::int64_t>>> {
            // Prepared anew for each transaction and dropped with it, so no totals carry over from
            // one chunk to the next.
            auto writer = TRY(CopiedWriter::prepare(c));
            std::vector<std::optional<std::int64_t>> ids;
            // One result per row, in the order given; insert_copied_files relies on this to match
            // ids to paths. The first failing row ends the whole batch with its error.
            for (const auto& row : rows) ids.push_back(TRY(writer.write(c, row)));
            TRY(writer.apply_counts(c));
            return ids;
        });
    });
}

// Bounds how many rows one failed write can take down with it: insert_copied_files goes on with
// the next chunk.
constexpr std::size_t COPIED_ROWS_PER_TRANSACTION = 1000;

// A copied row with the place of its path in the caller's list.
struct PlacedRow {
    // Needed because skipped paths leave gaps: if the path at 3 is left out, the row at place 3
    // carries index 4.
    std::size_t index = 0;
    CopiedRow row;
};

// Folder by folder: the source that holds each placed file, and what it is
// now. Paths outside every source, unreadable or not valid UTF-8 are left out.
std::vector<PlacedRow> placed_rows(const store::Database& db, const std::vector<std::string>& paths) {
    // Remembers folders without a source too, so files outside the catalogue cost one lookup per
    // folder as well.
    std::map<std::string, std::optional<std::int64_t>> source_of_folder;
    std::vector<PlacedRow> rows;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const auto& path = paths[i];
        if (!support::utf8::is_valid_utf8(path)) continue;
        auto folder = parent_path_of(path);
        // The first file seen in a folder decides for its siblings: 500 files in one folder cost a
        // single find_source_for_path, which would otherwise load the roots and resolve paths for
        // each.
        auto known = source_of_folder.find(folder);
        if (known == source_of_folder.end())
            known = source_of_folder.emplace(folder, find_source_for_path(db, path)).first;
        if (!known->second) continue;
        // A file that cannot be read, perhaps because it has already gone again, is passed over
        // and its answer stays none.
        if (auto row = read_copied_row(*known->second, path)) rows.push_back({i, std::move(*row)});
    }
    return rows;
}

// Mostly views into the arguments of insert_cloud_file, so it must not outlive that call. The
// extension is held as its own string because it is derived from the name.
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

// Looks the row up first, as its id is the answer in both cases. An update keeps that id and
// leaves the count alone; only an insert raises the count by one. The caller's transaction holds
// the lookup, the write and the count together.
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

} // namespace

DbResult<void> delete_file_rows(Connection& conn, std::span<const std::int64_t> ids) {
    if (ids.empty()) return {};
    // Taken before any row goes, since the totals per source, archive members included, can no
    // longer be read afterwards.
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
    // A span over the single row lets one file share the batch path; a successful write therefore
    // gives exactly one entry, which makes front() below valid.
    auto ids = write_copied_rows(db, std::span(&*row, 1));
    if (!ids) {
        logger()->warn("insert_copied_file: failed to insert {}: {}", text, ids.error().display());
        return std::nullopt;
    }
    auto id = ids->front();
    if (id)
        logger()->debug("insert_copied_file: inserted file {} into database with id {}", text, *id);
    else
        logger()->debug("insert_copied_file: file {} already exists in database", text);
    return id;
}

std::vector<std::optional<std::int64_t>> insert_copied_files(const store::Database& db,
                                                             const std::vector<std::string>& paths) {
    // Starts with none for each path, so whatever is skipped or fails needs no further handling.
    std::vector<std::optional<std::int64_t>> ids(paths.size());
    auto placed = placed_rows(db, paths);
    // With 2500 placed rows the chunks are 0 to 999, 1000 to 1999 and 2000 to 2499.
    for (std::size_t start = 0; start < placed.size(); start += COPIED_ROWS_PER_TRANSACTION) {
        std::size_t end = std::min(placed.size(), start + COPIED_ROWS_PER_TRANSACTION);
        std::vector<CopiedRow> chunk;
        for (std::size_t i = start; i < end; ++i) chunk.push_back(placed[i].row);
        auto written = write_copied_rows(db, chunk);
        // The failed chunk keeps none for its paths, while chunks written earlier stay and later
        // ones are still tried.
        if (!written) continue;
        // Two translations: i - start is the place within this chunk's answers, and index is the
        // place in the caller's list. In the second chunk i = 1000 reads answer 0.
        for (std::size_t i = start; i < end; ++i) ids[placed[i].index] = (*written)[i - start];
    }
    return ids;
}

std::optional<std::int64_t> insert_cloud_file(const store::Database& db, std::int64_t source_id,
                                              std::string_view remote_item_id, std::string_view name,
                                              std::string_view path, std::int64_t size,
                                              std::optional<std::int64_t> modified_at,
                                              std::optional<std::string_view> mime_type) {
    // A missing time is stored as 0, and on an existing row that replaces the time it had.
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
    // Nothing to delete counts as success and opens no transaction.
    if (ids.empty()) return {};
    auto deleted = db.with_connection_mut([&](Connection& conn) {
        return in_transaction(conn, [&](Connection& c) { return delete_file_rows(c, ids); });
    });
    if (!deleted) return std::unexpected("Failed to delete files from database: " + deleted.error().display());
    return {};
}

void ensure_parent_folder_tracked(const store::Database& db, std::int64_t source_id,
                                  const std::filesystem::path& path) {
    // A bare name has no parent, and the parent of "/" is "/" itself; neither leaves a folder to
    // record.
    if (!path.has_parent_path() || path.parent_path() == path) return;
    auto parent = path.parent_path();
    std::error_code ec;
    // With an error_code a failed check reads as false, so a parent that is gone or cannot be
    // examined is not recorded.
    if (!std::filesystem::is_directory(parent, ec)) return;
    const std::string& text = parent.native();
    if (!support::utf8::is_valid_utf8(text)) return;
    auto name = std::string(models::file_entry::last_component(text));
    (void)db.with_connection_mut([&](Connection& conn) -> DbResult<void> {
        // Checked on the same connection just before the write; a folder with file rows below it
        // needs no row of its own.
        if (TRY(folders::has_files_below(conn, source_id, text))) return {};
        TRY(folders::upsert_folder_row(conn, source_id, text, name));
        return {};
    });
}

} // namespace quillmoor::persistence::files
