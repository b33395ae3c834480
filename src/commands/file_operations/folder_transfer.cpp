/*
 * Copies or moves one whole local folder into another local folder. Both bodies lead to
 * transfer_local, which works out the target, rules out a folder going into itself, settles a
 * clash with the user's answer, does the work on disk and then updates the catalogue. Each step
 * relies on the one before: nothing is written until the place is settled, and the rows follow
 * what the disk operation really did. A move also claims its paths and first refuses the root of a
 * source.
 */
#include "commands/file_operations/folder_transfer.hpp"

#include <optional>

#include <fmt/format.h>

#include "commands/file_operations/catalogue_upkeep.hpp"
#include "commands/file_operations/delete_items.hpp"
#include "commands/file_operations/local_folder_dest.hpp"
#include "commands/file_operations/outcomes.hpp"
#include "operations/local/entries.hpp"
#include "operations/local/folders.hpp"
#include "operations/local/paths.hpp"
#include "operations/progress.hpp"
#include "persistence/db/database.hpp"
#include "platform/sys_files.hpp"

namespace quillmoor::commands::file_operations {

namespace local = operations::local;
using K = LocalFolderDest::Kind;

namespace {

enum class Verb { Copy, Move };

// The items a move to another file system could not take: the folder is
// moved, and says what stayed behind in its old place.
OperationResult moved_leaving(std::vector<std::string> left_behind) {
    if (left_behind.empty()) return OperationResult::success(1);
    std::vector<operations::types::FailedFile> failed;
    for (auto& path : left_behind)
        failed.push_back({std::move(path), "A FIFO, socket or device cannot be moved to another volume: it stays in "
                                           "the original folder"});
    // The count is of folders, not items: three items left behind still give partial(1) with three
    // failures.
    return OperationResult::partial(1, std::move(failed));
}

// A path without a last component is used whole, so that the name is never empty when the path is
// not.
std::string folder_name_of(const std::string& folder_path) {
    std::string name = local::last_component(folder_path);
    return name.empty() ? folder_path : name;
}

// Folders of drives and shares, and drive or share destinations, never
// reach here: they take the cloud and share routes.
CommandOutput transfer_local(const Services& s, const FolderRequest& r, Verb verb) {
    const std::string& source = r.folder_path;
    const std::string& into = r.destination.local()->path;
    std::string name = folder_name_of(source);
    std::string target = local::join(into, name);
    // True when the folder already lies at the target: /a/b put into /a gives /a/b again. This is
    // treated as a clash below and not as a folder going into itself.
    bool same = local::is_same_entry(source, target);
    // /a/b put into /a/b/c would become /a/b/c/b, inside the tree being read, and a copy would run
    // into its own output.
    if (!same && local::is_within(target, source))
        return answer_record(OperationResult::error(verb == Verb::Copy ? "Cannot copy a folder into itself"
                                                                       : "Cannot move a folder into itself"));
    auto answer = operations::types::answer_for(r.answers, source);
    auto dest = resolve_local_folder_dest(target, answer);
    if (dest.kind == K::Skip) return answer_record(OperationResult::success(0));
    // Nothing has been touched yet. No progress run was opened here, so the id for this answer is
    // made on the spot.
    if (dest.kind == K::Unresolved)
        return answer_record(unresolved_folder_conflict(r.answers_given, source, into, name,
                                                        operations::progress::generate_operation_id(), !same));
    // A merge of a folder with itself has nothing to do. For a move it would be ruinous, as the
    // source removed after the merge would be the only copy.
    if (dest.merge && local::is_same_entry(source, dest.path)) return answer_record(OperationResult::success(0));
    // Declared out here so that a move's claim outlasts the disk work and the catalogue update; a
    // copy leaves it empty.
    std::optional<operations::lock::ClaimedPaths::Claim> claim;
    if (verb == Verb::Move) claim.emplace(s.lock->claimed_paths().claim({}, {source, dest.path}));
    std::expected<std::string, std::string> placed;
    std::vector<std::string> left_behind;
    if (verb == Verb::Copy)
        placed = dest.merge ? local::merge_folder(source, dest.path) : local::copy_folder(source, dest.path);
    else if (!dest.merge) {
        auto moved = local::move_folder(source, dest.path);
        if (moved) left_behind = std::move(moved->left_behind);
        placed = moved ? std::expected<std::string, std::string>(moved->path) : std::unexpected(moved.error());
    } else {
        placed = local::merge_folder(source, dest.path);
        // The source is removed only after the whole merge has succeeded. If that removal fails,
        // the good result is replaced by the error, and the merged folder is catalogued in the
        // failure branch below.
        if (placed) {
            auto removed = local::remove_merged_folder(source);
            if (removed) left_behind = std::move(*removed);
            if (!removed) placed = std::unexpected(removed.error());
        }
    }
    if (!placed) {
        // What the failed run left at the place stays listed as it is on disk.
        if (platform::sys::entry_exists(dest.path)) insert_copied_folder_to_db(*s.db, dest.path);
        return answer_record(OperationResult::error(placed.error()));
    }
    if (verb == Verb::Copy) {
        insert_copied_folder_to_db(*s.db, dest.path);
        return answer_record(OperationResult::success(1));
    }
    // Done even when single items stayed behind: the folder as a whole now counts as being at its
    // new place, and the answer names the rest.
    record_moved_folder(*s.db, source, dest.path);
    return answer_record(moved_leaving(std::move(left_behind)));
}

} // namespace

CommandOutput copy_folder_to_body(const Services& s, const FolderRequest& r) {
    return transfer_local(s, r, Verb::Copy);
}

// Only a move tests for a source's root, since a copy leaves the source where it is. The test
// reads the path as a local one and is passed over for cloud folders.
CommandOutput move_folder_to_body(const Services& s, const FolderRequest& r) {
    if (!r.is_cloud && !r.cloud_folder_id) {
        if (auto refusal = source_root_refusal_for(*s.db, r.folder_path, "move"))
            return answer_record(OperationResult::error(refusal->message));
    }
    return transfer_local(s, r, Verb::Move);
}

} // namespace quillmoor::commands::file_operations
