/*
 * Brings the catalogue's rows in line with files and folders that were copied or moved on disk.
 * Single files are read and inserted one at a time, folders are walked recursively, and moves
 * either update rows in place or replace them, depending on whether old and new path belong to the
 * same source. The disk work has to be finished first, because new rows are built from what is
 * found at the new path. Many of the helpers log or ignore a failure, so the rows of one bad entry
 * do not stop the others.
 */
#include "commands/file_operations/catalogue_upkeep.hpp"

#include <algorithm>
#include <set>

#include <sys/stat.h>

#include "operations/local/paths.hpp"
#include "persistence/db/database.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/files/operations.hpp"
#include "persistence/files/paths.hpp"
#include "persistence/files/sources.hpp"
#include "persistence/files/writes.hpp"
#include "persistence/folders/file_deletions.hpp"
#include "persistence/folders/folders.hpp"
#include "platform/sys.hpp"
#include "platform/sys_files.hpp"
#include "support/log.hpp"
#include "support/utf8.hpp"

namespace quillmoor::commands::file_operations {

namespace sys = platform::sys;
namespace local = operations::local;
namespace files = persistence::files;
using persistence::Connection;
using persistence::store::Database;

namespace {

auto logger() { return support::log::get("quillmoor_lib::commands::file_operations"); }

enum class EntryKind { Folder, File, Other };

// Links are not followed, so a symbolic link is Other and the walks skip it; following links to
// folders could lead a walk round in circles. A path whose status cannot be read is skipped the
// same way.
EntryKind kind_of(const std::string& path) {
    auto st = sys::file_status(path, sys::Follow::NoLinks);
    if (!st) return EntryKind::Other;
    if (S_ISDIR(st->st_mode)) return EntryKind::Folder;
    return S_ISREG(st->st_mode) ? EntryKind::File : EntryKind::Other;
}

// Calls `visit` with each child path; a folder that cannot be listed gives false.
template <class F> bool for_each_child(const std::string& folder, F&& visit) {
    auto dir = sys::open_directory(folder, sys::Follow::NoLinks);
    if (!dir) return false;
    sys::DirectoryReader reader(dir->get());
    for (auto entry = reader.next(); entry && *entry; entry = reader.next()) visit(local::join(folder, (*entry)->name));
    // True says that the folder could be opened, not how many children were visited.
    return true;
}

// A modification time before 1970 is stored as 0, and a name starting with a dot marks the row as
// hidden.
files::ImportedFile imported_row(std::int64_t source_id, const std::string& path, const struct stat& st) {
    std::string name = local::last_component(path);
    return {source_id,
            name,
            files::extension_of(name),
            support::utf8::lossy_utf8(path),
            static_cast<std::int64_t>(st.st_size),
            st.st_mtim.tv_sec > 0 ? static_cast<std::int64_t>(st.st_mtim.tv_sec) : 0,
            name.starts_with('.')};
}

} // namespace

// Moves sharing a source and an old parent folder cause one call between them: leaving /a/1, /a/2
// and /b/3 in one source makes two.
void track_left_folders(const Database& db, const std::vector<MovedFile>& moves) {
    std::set<std::pair<std::int64_t, std::string>> seen;
    for (const auto& move : moves)
        if (seen.emplace(move.source_id, local::parent_folder(move.old_path)).second)
            files::ensure_parent_folder_tracked(db, move.source_id, move.old_path);
}

// Tells three outcomes apart: an id for a recorded file, an empty value for a folder, which is no
// error, and an error text. Links are followed here, so a link to a file is recorded with its
// target's size and time.
std::expected<std::optional<std::int64_t>, std::string> insert_file_to_db(const Database& db, std::int64_t source_id,
                                                                          const std::string& path) {
    auto st = sys::file_status(path, sys::Follow::Links);
    if (!st) return std::unexpected("Failed to get metadata: " + st.error().message);
    if (S_ISDIR(st->st_mode)) return std::nullopt;
    std::string name = local::last_component(path);
    if (name.empty() || !support::utf8::is_valid_utf8(name)) return std::unexpected("Invalid file name");
    auto row = imported_row(source_id, path, *st);
    auto written = db.with_connection_mut([&](Connection& conn) {
        return persistence::in_transaction(conn, [&](Connection& c) { return files::upsert_imported_file(c, row); });
    });
    if (!written) return std::unexpected("Failed to insert file: " + written.error().display());
    return *written;
}

// Records files only; the subfolders it passes through get no folder rows, unlike in
// insert_folder_contents_to_db. A file that fails is skipped.
void insert_directory_files_to_db(const Database& db, std::int64_t source_id, const std::string& folder) {
    for_each_child(folder, [&](const std::string& child) {
        auto kind = kind_of(child);
        if (kind == EntryKind::Folder)
            insert_directory_files_to_db(db, source_id, child);
        else if (kind == EntryKind::File)
            (void)insert_file_to_db(db, source_id, child);
    });
}

std::optional<std::int64_t> insert_copied_file_to_db(const Database& db, const std::string& path) {
    return files::insert_copied_file(db, path);
}

// Names that are not UTF-8 get no rows, as the index skips them: a row could
// only hold them changed.
void insert_copied_folder_to_db(const Database& db, const std::string& folder) {
    if (!support::utf8::is_valid_utf8(folder)) return;
    auto source = files::find_source_for_path(db, folder);
    if (!source) {
        logger()->debug("insert_copied_folder_to_db: no source found for path {}", folder);
        return;
    }
    auto recorded = persistence::folders::insert_folder(db, *source, folder, local::last_component(folder));
    // A folder row that could not be written is only logged, and the contents are still recorded.
    if (!recorded)
        logger()->warn("insert_copied_folder_to_db: failed to insert folder {}: {}", folder, recorded.error());
    insert_folder_contents_to_db(db, *source, folder);
}

void insert_folder_contents_to_db(const Database& db, std::int64_t source_id, const std::string& folder) {
    bool listed = for_each_child(folder, [&](const std::string& child) {
        // Returning here for a folder skips everything below it too, since the walk never descends
        // into it.
        if (!support::utf8::is_valid_utf8(local::last_component(child))) return;
        auto kind = kind_of(child);
        if (kind == EntryKind::Folder) {
            (void)persistence::folders::insert_folder(db, source_id, child, local::last_component(child));
            insert_folder_contents_to_db(db, source_id, child);
        } else if (kind == EntryKind::File) {
            (void)insert_copied_file_to_db(db, child);
        }
    });
    if (!listed) logger()->warn("insert_folder_contents_to_db: failed to read directory {}", folder);
}

void remove_folder_rows(const Database& db, const std::string& folder) {
    auto source = files::find_source_for_path(db, folder);
    if (!source) return;
    (void)persistence::folders::delete_folders_under_path(db, *source, folder);
    (void)persistence::folders::delete_files_under_path(db, *source, folder);
}

// Returns the ids the files have afterwards, in the order of `moves`. A file staying in its source
// keeps its id; one that leaves it loses its row and may get a new one. The list can be shorter
// than `moves`, as an arrival without a row adds nothing.
std::expected<std::vector<std::int64_t>, std::string> record_moved_files(const Database& db,
                                                                         const std::vector<MovedFile>& moves) {
    std::vector<MovedFile> within;
    std::vector<std::int64_t> gone;
    for (const auto& move : moves) {
        auto target_source = files::find_source_for_path(db, move.new_path);
        // A new path outside every source gives an empty value, which never equals an id, so that
        // move counts as gone.
        if (target_source == move.source_id)
            within.push_back(move);
        else
            gone.push_back(move.id);
    }
    // The moves within a source succeed or fail together, and a failure returns before any row is
    // deleted.
    auto moved = db.with_connection_mut([&](Connection& conn) {
        return persistence::in_transaction(conn, [&](Connection& c) -> persistence::DbResult<void> {
            for (const auto& m : within) TRY(files::move_row_within_source(c, m.id, m.source_id, m.new_path));
            return {};
        });
    });
    if (!moved) return std::unexpected("Failed to update database: " + moved.error().display());
    auto deleted = files::delete_files_by_ids(db, gone);
    if (!deleted) return std::unexpected(deleted.error());
    // Built in the order of `moves`, because the ids that come back are matched to their moves by
    // position alone.
    std::vector<std::string> arrived;
    for (const auto& move : moves)
        if (std::find(gone.begin(), gone.end(), move.id) != gone.end()) arrived.push_back(move.new_path);
    auto arrived_ids = files::insert_copied_files(db, arrived);
    track_left_folders(db, moves);
    std::vector<std::int64_t> ids;
    std::size_t next_arrival = 0;
    // With moves of ids 10, 11, 12 where 11 left its source and arrived as 40, the result is 10,
    // 40, 12.
    for (const auto& move : moves) {
        if (std::find(gone.begin(), gone.end(), move.id) == gone.end()) {
            ids.push_back(move.id);
        } else if (next_arrival < arrived_ids.size()) {
            if (auto id = arrived_ids[next_arrival]; id) ids.push_back(*id);
            // Advances even when the arrival has no id; otherwise later arrivals would be matched
            // to the wrong moves.
            ++next_arrival;
        }
    }
    return ids;
}

void record_moved_folder(const Database& db, const std::string& old_path, const std::string& new_path) {
    auto from = files::find_source_for_path(db, old_path);
    auto to = files::find_source_for_path(db, new_path);
    // The first test matters because two empty sources compare equal, and `*from` would then be
    // read without a value.
    if (from && from == to) {
        auto moved = db.with_connection_mut([&](Connection& conn) {
            return persistence::in_transaction(
                conn, [&](Connection& c) { return files::move_subtree_rows(c, *from, old_path, new_path); });
        });
        if (moved) return;
        logger()->warn("move_folder_to: failed to move rows of {}: {}", old_path, moved.error().display());
    }
    // Reached when the source changes, when either path has none, or when updating in place
    // failed. The old rows are dropped and the folder is read again from disk at its new path, so
    // it must already be there.
    remove_folder_rows(db, old_path);
    insert_copied_folder_to_db(db, new_path);
}

} // namespace quillmoor::commands::file_operations
