/*
 * Renames local files and folders, or creates a folder, and then brings the catalogue into line.
 * Both renames check the name, the entry on disk and the target, claim the old and new paths,
 * rename on disk and write the rows last. Refusals and disk errors travel inside a RenameResult,
 * while a failed catalogue write after a rename is returned as the command's own error. Folder
 * creation only logs catalogue trouble, because the folder exists by then.
 */
#include "commands/file_operations/rename_items.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include "commands/file_operations/delete_items.hpp"
#include "operations/batch_rename/names.hpp"
#include "operations/local/entries.hpp"
#include "operations/local/filename.hpp"
#include "operations/local/folders.hpp"
#include "operations/local/paths.hpp"
#include "persistence/db/database.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/files/operations.hpp"
#include "persistence/files/sources.hpp"
#include "persistence/folders/folders.hpp"
#include "platform/sys_files.hpp"
#include "support/log.hpp"
#include "support/utf8.hpp"

namespace quillmoor::commands::file_operations {

namespace local = operations::local;
namespace files = persistence::files;
namespace sys = platform::sys;
using persistence::Connection;
using T = RenameResult::Type;

namespace {

auto logger() { return support::log::get("quillmoor_lib::commands::file_operations"); }

// The last field is the source name, filled only for SourceRoot results.
RenameResult error(std::string message) { return {T::Error, std::move(message), ""}; }

// Something other than the item itself at the new name is a conflict. A
// case-only change on a volume that ignores case finds the item itself there,
// which is no conflict; on a case-sensitive volume a.txt and A.txt are two
// files and the other one is never overwritten.
bool taken_by_another(const std::string& path, const std::string& target) {
    return sys::entry_exists(target) && !local::is_same_entry(path, target);
}

// Replace is chosen only when the target is the item itself, as with a.txt to A.txt on a volume
// that ignores case. Otherwise NoReplace is asked for, which also covers an entry that appears at
// the target after the conflict check.
sys::RenameMode mode_for(const std::string& path, const std::string& target) {
    return sys::entry_exists(target) && local::is_same_entry(path, target) ? sys::RenameMode::Replace
                                                                           : sys::RenameMode::NoReplace;
}

// The name is checked before anything is looked up on disk: a name that is a
// path ("../x") would otherwise answer whether something exists out there.
CommandOutput rename_local_file(const Services& s, const files::FileInfo& row, const std::string& new_name) {
    if (auto valid = local::validate_filename(new_name); !valid) return answer_record(error(valid.error()));
    if (!local::status_of(row.path)) return answer_record(error(fmt::format("File not found: {}", row.path)));
    std::string target = operations::batch_rename::with_last_component(row.path, new_name);
    // The file's own name is taken, by the file itself.
    if (new_name == row.name || taken_by_another(row.path, target))
        return answer_record(RenameResult{T::Conflict, support::utf8::lossy_utf8(target), ""});
    // Taken before the disk is touched and held to the end of the function, so it spans the
    // catalogue write too.
    auto claim = s.lock->claimed_paths().claim({row.path, target});
    auto renamed = local::rename_file(row.path, new_name, mode_for(row.path, target));
    if (!renamed) return answer_record(error(renamed.error()));
    std::string new_path = support::utf8::lossy_utf8(*renamed);
    // rename_file reports the path it produced; if that differs from the computed target, it is
    // claimed as well before the row is written.
    if (new_path != target) claim.add_file(new_path);
    auto updated = s.db->with_connection_mut(
        [&](Connection& conn) { return files::update_renamed_row(conn, row.id, new_name, new_path); });
    if (!updated) return std::unexpected("Failed to update database: " + updated.error().display());
    return answer_record(RenameResult{T::Success, new_path, ""});
}

} // namespace

// An unknown id is the command's error, while a file inside an archive is refused with an ordinary
// Error result.
CommandOutput rename_file_body(const Services& s, std::int64_t file_id, const std::string& new_name) {
    auto row = files::get_file_info(*s.db, file_id);
    if (!row) return std::unexpected("File not found: " + row.error());
    if (row->archive_id) return answer_record(error("Cannot rename files inside archives"));
    return rename_local_file(s, *row, new_name);
}

CommandOutput rename_folder_body(const Services& s, std::int64_t source_id, const std::string& folder_path,
                                 const std::string& new_name) {
    // Comes first, so the root of a source is refused whatever the new name is, and the answer
    // names that source.
    if (auto refusal = source_root_refusal_for(*s.db, folder_path, "rename"))
        return answer_record(RenameResult{T::SourceRoot, refusal->message, refusal->source_name});
    if (auto valid = local::validate_filename(new_name); !valid) return answer_record(error(valid.error()));
    auto st = local::status_of(folder_path);
    if (!st) return answer_record(error(fmt::format("Folder not found: {}", folder_path)));
    if (!S_ISDIR(st->st_mode)) return answer_record(error(fmt::format("Not a folder: {}", folder_path)));
    std::string target = operations::batch_rename::with_last_component(folder_path, new_name);
    // Only another entry counts as a conflict; unlike for files, there is no separate test for the
    // folder's present name.
    if (taken_by_another(folder_path, target))
        return answer_record(RenameResult{T::Conflict, support::utf8::lossy_utf8(target), ""});
    // Both paths go in the second list, which is for folders; rename_local_file uses the first.
    auto claim = s.lock->claimed_paths().claim({}, {folder_path, target});
    if (auto renamed = sys::rename_entry(folder_path, target, mode_for(folder_path, target)); !renamed)
        return answer_record(error("Failed to rename folder: " + renamed.error().message));
    std::string new_path = support::utf8::lossy_utf8(target);
    // One transaction for the whole subtree: either all its rows move to the new path or none do.
    // After renaming /a/old to /a/new, a row for /a/old/x.txt belongs at /a/new/x.txt.
    auto rewritten = s.db->with_connection_mut([&](Connection& conn) {
        return persistence::in_transaction(
            conn, [&](Connection& c) { return files::move_subtree_rows(c, source_id, folder_path, new_path); });
    });
    if (!rewritten) return std::unexpected("Failed to update database: " + rewritten.error().display());
    return answer_record(RenameResult{T::Success, new_path, ""});
}

CreateFolderResult create_folder_body(const Services& s, const std::string& parent, const std::string& name) {
    using C = CreateFolderResult::Type;
    auto st = local::status_of(parent);
    if (!st) return {C::Error, fmt::format("Parent folder not found: {}", parent)};
    if (!S_ISDIR(st->st_mode)) return {C::Error, fmt::format("Parent path is not a folder: {}", parent)};
    auto created = local::create_folder(parent, name);
    if (!created) {
        // The case is recognised by the wording of the error, so AlreadyExists depends on
        // create_folder keeping the phrase "already exists" in its message.
        if (created.error().find("already exists") != std::string::npos) return {C::AlreadyExists, ""};
        return {C::Error, created.error()};
    }
    std::string path = support::utf8::lossy_utf8(*created);
    logger()->info("create_folder: created folder at {}", path);
    // The source is found from the new path, as the caller passes no id. A folder outside the
    // catalogued sources gets no row and is still a success.
    auto source = files::resolve_source(*s.db, path, files::MatchMode::Within);
    if (!source) {
        logger()->warn("create_folder: no matching source found for path {}", path);
        return {C::Success, path};
    }
    logger()->info("create_folder: inserting folder into database for source_id={}", source->source_id);
    // The outcome is only logged: a failed insert leaves the answer at Success with the path.
    auto inserted = persistence::folders::insert_folder(*s.db, source->source_id, path, name);
    if (inserted)
        logger()->info("create_folder: insert result: {}", *inserted);
    else
        logger()->error("create_folder: insert failed: {}", inserted.error());
    return {C::Success, path};
}

} // namespace quillmoor::commands::file_operations
