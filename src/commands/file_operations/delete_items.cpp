/*
 * Moves local files and folders to the Trash and keeps the catalogue in step with the disk. A
 * batch of files is sorted into rows that can go and failures, then trashed one by one; rows leave
 * the database only for files whose trashing succeeded. A folder first passes a chain of refusals,
 * then goes to the deleter handed in, and its rows are removed after that has worked. The test for
 * a source's root takes a verb, so that other folder operations can refuse with the same sentence.
 */
#include "commands/file_operations/delete_items.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include "commands/file_operations/catalogue_upkeep.hpp"
#include "commands/file_operations/outcomes.hpp"
#include "commands/file_operations/remote_root.hpp"
#include "operations/local/entries.hpp"
#include "operations/local/paths.hpp"
#include "operations/local/trash.hpp"
#include "operations/progress.hpp"
#include "persistence/db/database.hpp"
#include "persistence/files/operations.hpp"
#include "persistence/files/sources.hpp"
#include "persistence/files/writes.hpp"
#include "platform/sys_files.hpp"
#include "support/log.hpp"
#include "support/utf8.hpp"

namespace quillmoor::commands::file_operations {

namespace local = operations::local;
namespace files = persistence::files;
using operations::progress::ProgressTracker;
using operations::types::OperationAction;
using operations::types::OperationStatus;

namespace {

auto logger() { return support::log::get("quillmoor_lib::commands::file_operations"); }

struct Sorted {
    std::vector<files::FileInfo> local;
    // Starts with what sorting turned down and takes in later Trash failures and cancelled files.
    // Whether it is empty at the end decides between full success and the other answers.
    std::vector<FailedFile> failed;
};

// Sorts the request: rows that can go to the Trash, and failures. Files of
// drives and shares never reach here: their deletions take the remote route.
Sorted sort_request(const Services& s, const std::vector<std::int64_t>& ids) {
    Sorted sorted;
    auto rows = files::get_file_infos(*s.db, ids);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto id = ids[i];
        // The rows lie in the order of `ids`, so index i belongs to both. When the lookup failed
        // as a whole, each id gets that same error and the batch still ends in a regular answer.
        auto row = rows ? (*rows)[i] : std::expected<files::FileInfo, std::string>(std::unexpected(rows.error()));
        if (!row) {
            // Without a row there is no path to show, so the id stands in for it: 42 becomes
            // "file_id:42".
            sorted.failed.push_back({fmt::format("file_id:{}", id), "File not found: " + row.error()});
        } else if (row->archive_id) {
            sorted.failed.push_back({row->path, "Cannot delete files from archives"});
        } else if (!local::status_of(row->path) && !platform::sys::entry_exists(row->path)) {
            // Both tests must miss. An entry that status_of cannot report but entry_exists still
            // sees is kept for the Trash.
            sorted.failed.push_back({row->path, "File not found on disk"});
        } else {
            sorted.local.push_back(std::move(*row));
        }
    }
    return sorted;
}

} // namespace

CommandOutput delete_files_body(const Services& s, const std::vector<std::int64_t>& ids) {
    if (ids.empty()) return answer_record(OperationResult::success(0));
    std::string operation_id = operations::progress::generate_operation_id();
    operations::lock::OperationRegistry::Running running(s.lock->registry(), operation_id);
    ProgressTracker tracker(*s.emitter, operation_id, OperationAction::Delete, ids.size());
    tracker.emit(OperationStatus::InProgress);
    auto sorted = sort_request(s, ids);
    std::vector<std::int64_t> deleted;
    std::vector<files::FileInfo> gone;
    for (std::size_t i = 0; i < sorted.local.size(); ++i) {
        const auto& row = sorted.local[i];
        if (running.cancelled()) {
            // Cancelled before index 2 of 5, the files 2, 3 and 4 are listed as failures. The loop
            // is left with a break, not a return, because the files already trashed still have to
            // leave the catalogue.
            for (std::size_t j = i; j < sorted.local.size(); ++j)
                sorted.failed.push_back({sorted.local[j].path, "Operation cancelled"});
            break;
        }
        auto outcome = local::trash_and_confirm(row.path);
        // Steps for failures as well, since the file has had its turn. A path may hold bytes that
        // are not UTF-8, so the name is made valid before it is shown.
        tracker.step(support::utf8::lossy_utf8(local::last_component(row.path)));
        if (outcome.success) {
            deleted.push_back(row.id);
            // The whole row is kept because its source and old path are needed after the database
            // has dropped it.
            gone.push_back(row);
        } else {
            sorted.failed.push_back({support::utf8::lossy_utf8(row.path), outcome.error.value_or("")});
        }
    }
    // Must also run after a cancellation or failures: these files are in the Trash, whatever
    // became of the others.
    if (auto removed = files::delete_files_by_ids(*s.db, deleted); !removed) return std::unexpected(removed.error());
    std::vector<MovedFile> left;
    for (const auto& row : gone) left.push_back({row.id, row.source_id, row.path, ""});
    track_left_folders(*s.db, left);
    if (sorted.failed.empty()) {
        tracker.emit(OperationStatus::Completed);
        return answer_record(OperationResult::success(deleted.size()));
    }
    // Of three files, two trashed and one failed give partial(2) and a Completed event. Only when
    // none could be trashed does the run count as Failed, with one text made from all the
    // failures.
    if (!deleted.empty()) {
        tracker.emit(OperationStatus::Completed);
        return answer_record(OperationResult::partial(deleted.size(), std::move(sorted.failed)));
    }
    auto message = deletion_failure_text(sorted.failed);
    tracker.emit(OperationStatus::Failed, std::nullopt, message);
    return answer_record(OperationResult::error(message));
}

// Nothing returned means that the path is no source's root and the caller may go on. A path that
// carries a remote source's id is looked up within that source, others by exact match: with a
// source at /data/photos that folder is refused, but /data/photos/2024 is not.
std::optional<RootRefusal> source_root_refusal_for(const persistence::store::Database& db, const std::string& path,
                                                   const std::string& verb) {
    std::optional<files::SourceMatch> match;
    if (auto remote = synthetic_remote_source_id(path))
        match = files::remote_source_rooted_at(db, *remote, std::nullopt, path);
    else
        match = files::resolve_source(db, path, files::MatchMode::Exact);
    if (!match) return std::nullopt;
    logger()->warn("{}: refused \xE2\x80\x94 {} is the root of source {} (\"{}\")", verb, path, match->source_id,
                   match->source_name);
    return source_root_refusal(match->source_name, verb);
}

// The verb is set into the sentence as it is, so it has to be a bare form such as "delete" or
// "move".
RootRefusal source_root_refusal(const std::string& source_name, const std::string& verb) {
    return RootRefusal{source_name,
                       fmt::format("\"{}\" is one of your Sources. Quillmoor won't {} it \xE2\x80\x94 to stop using "
                                   "it, remove it under Sources.",
                                   source_name, verb)};
}

// The refusals for roots come before the look at the disk, so a source whose folder is gone is
// still answered as a source and not as NotFound. How the folder is removed is up to `deleter`;
// only its success or error counts here.
DeleteFolderResult
delete_folder_with(const std::string& path, const persistence::store::Database& db,
                   const std::function<std::expected<void, std::string>(const std::string&)>& deleter) {
    using T = DeleteFolderResult::Type;
    if (auto refusal = source_root_refusal_for(db, path, "delete"))
        return {T::SourceRoot, refusal->source_name, refusal->message};
    if (is_file_system_root(path)) {
        logger()->warn("delete: refused \xE2\x80\x94 {} is a whole volume's root", path);
        return {T::Error, "", "That is a whole drive, not a folder Quillmoor can delete."};
    }
    auto st = local::status_of(path);
    if (!st) return {T::NotFound, "", ""};
    if (!S_ISDIR(st->st_mode)) return {T::NotADirectory, "", ""};
    if (auto deleted = deleter(path); !deleted) return {T::Error, "", deleted.error()};
    // Reached only after the deleter succeeded; on each earlier return the rows stay as they were.
    remove_folder_rows(db, path);
    return {T::Success, "", ""};
}

} // namespace quillmoor::commands::file_operations
