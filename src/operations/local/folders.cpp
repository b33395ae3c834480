/*
 * Copies, moves, merges, renames, creates and deletes folders, giving each failure back as message
 * text. Copy, move and merge first pass check_folder_pair(). Each tree copy then runs under a
 * FolderCopyRecord, and finished() is reached only on success, so an error return leaves the
 * record for the next start. A move tries a rename first and falls back to copying only across
 * file systems. Merging and removing the merged source are separate calls, so their order is up to
 * the caller.
 */
#include "operations/local/folders.hpp"

#include <cerrno>

#include <fmt/format.h>
#include <sys/stat.h>

#include "operations/local/entries.hpp"
#include "operations/local/file_transfer.hpp"
#include "operations/local/filename.hpp"
#include "operations/local/folder_copy_journal.hpp"
#include "operations/local/paths.hpp"
#include "operations/local/trash.hpp"
#include "operations/local/tree_copy.hpp"

namespace quillmoor::operations::local {

namespace sys = platform::sys;

namespace {

// Whether `to` is `from` or lies inside it, by its text and once links in
// its folder are resolved (so a link to the source cannot hide it).
bool lands_inside(const std::string& from, const std::string& to) {
    if (is_within(to, from)) return true;
    auto source = sys::canonical_path(from);
    // The target may not exist yet, so its parent is resolved and the last name put back; without
    // a parent the current folder is used. With "/b" a link to "/a", copying "/a" to "/b/new"
    // resolves to "/a/new", which lies inside the source.
    auto folder = sys::canonical_path(parent_folder(to).empty() ? "." : parent_folder(to));
    return source && folder && is_within(join(*folder, last_component(to)), *source);
}

// The checks every folder copy and move makes, in order.
std::expected<void, std::string> check_folder_pair(const std::string& from, const std::string& to,
                                                   std::string_view into_itself, bool target_may_exist) {
    // Links are followed, so a link to a folder passes as a folder. copy_folder() and
    // move_folder() ask is_link() afterwards to treat it as a link.
    auto st = sys::file_status(from, sys::Follow::Links);
    if (!st) return std::unexpected(fmt::format("Source folder '{}' not found", from));
    if (!S_ISDIR(st->st_mode)) return std::unexpected(fmt::format("'{}' is not a folder", from));
    if (!target_may_exist && sys::entry_exists(to))
        return std::unexpected(fmt::format("Destination '{}' already exists", to));
    // Checked before anything is written, because a copy into its own source would keep meeting
    // the entries it has just made.
    if (lands_inside(from, to)) return std::unexpected(std::string(into_itself));
    return {};
}

bool is_link(const std::string& path) {
    auto st = sys::file_status(path, sys::Follow::NoLinks);
    return st && S_ISLNK(st->st_mode);
}

std::expected<void, std::string> copy_link(const std::string& from, const std::string& to) {
    return copy_file(from, to, ExistingTarget::Fail);
}

// Copy, check the copy is whole, then remove what was copied.
std::expected<std::vector<std::string>, std::string> move_by_copy(const std::string& from, const std::string& to) {
    // Made before the copying starts, so a kill at any later point up to finished() leaves a
    // record of the incomplete target.
    FolderCopyRecord record(from, to);
    auto copied = copy_dir_recursive(from, to);
    if (!copied) return std::unexpected(copied.error());
    // Nothing is removed from the source until both summaries exist and are equal; a summary that
    // fails counts as a mismatch.
    auto source = summarize_tree(from), copy = summarize_tree(to);
    if (!source || !copy || !(*source == *copy))
        return std::unexpected(
            fmt::format("Failed to copy '{}' to '{}': the copy does not match the source", from, to));
    // The copy is known to be whole here, so the record goes before the source is removed.
    // Otherwise a failed removal would have a complete copy reported as unfinished.
    record.finished();
    auto removed = remove_copied_tree(from);
    if (!removed)
        return std::unexpected(
            fmt::format("Copied to '{}', but the original could not be removed, so there are now two copies: {}", to,
                        removed.error()));
    // move_folder() hands this list on as FolderMove::left_behind.
    return removed;
}

} // namespace

std::expected<std::string, std::string> copy_folder(const std::string& from, const std::string& to) {
    auto checked = check_folder_pair(from, to, "Cannot copy a folder into itself", false);
    if (!checked) return std::unexpected(checked.error());
    // A link is one entry and not a tree, so it is copied without a journal record.
    if (is_link(from)) {
        auto copied = copy_link(from, to);
        if (!copied) return std::unexpected(copied.error());
        return to;
    }
    FolderCopyRecord record(from, to);
    auto copied = copy_dir_recursive(from, to);
    if (!copied) return std::unexpected(copied.error());
    record.finished();
    return to;
}

std::expected<FolderMove, std::string> move_folder(const std::string& from, const std::string& to) {
    auto checked = check_folder_pair(from, to, "Cannot move a folder into itself", false);
    if (!checked) return std::unexpected(checked.error());
    // NoReplace also refuses a target that appeared after the check above.
    auto renamed = sys::rename_entry(from, to, sys::RenameMode::NoReplace);
    if (renamed) return FolderMove{to, {}};
    // EXDEV means the two paths are on different file systems, the one rename failure that copying
    // can get round. Every other error is reported and leaves the source as it was.
    if (renamed.error().errno_code != EXDEV)
        return std::unexpected(fmt::format("Failed to move '{}' to '{}': {}", from, to, renamed.error().message));
    if (is_link(from)) {
        auto moved = move_file(from, to, ExistingTarget::Fail);
        if (!moved) return std::unexpected(moved.error().message);
        return FolderMove{to, {}};
    }
    auto moved = move_by_copy(from, to);
    if (!moved) return std::unexpected(moved.error());
    return FolderMove{to, std::move(*moved)};
}

// Nothing is compared with the merge target here, so call this only after merge_folder() has
// succeeded.
std::expected<std::vector<std::string>, std::string> remove_merged_folder(const std::string& from) {
    auto removed = remove_copied_tree(from);
    if (!removed) return std::unexpected("Failed to remove source folder: " + removed.error());
    return removed;
}

std::expected<std::string, std::string> merge_folder(const std::string& from, const std::string& to) {
    // The last argument lets the target exist; the source must still be a folder and the target
    // must still lie outside it.
    auto checked = check_folder_pair(from, to, "Cannot copy a folder into itself", true);
    if (!checked) return std::unexpected(checked.error());
    // A merge into a folder that already existed is recorded too, since an interrupted one leaves
    // only part of the source in it.
    FolderCopyRecord record(from, to);
    auto merged = merge_dir_recursive(from, to);
    if (!merged) return std::unexpected(merged.error());
    record.finished();
    return to;
}

std::expected<std::string, std::string> rename_file(const std::string& path, const std::string& new_name,
                                                    sys::RenameMode mode) {
    auto valid = validate_filename(new_name);
    if (!valid) return std::unexpected(valid.error());
    std::string folder = parent_folder(path);
    // join() with an empty folder would give "/b.txt", so a path without a folder part keeps its
    // new name bare and stays relative.
    std::string target = folder.empty() ? new_name : join(folder, new_name);
    auto renamed = sys::rename_entry(path, target, mode);
    if (!renamed)
        return std::unexpected(
            fmt::format("Failed to rename '{}' to '{}': {}", path, new_name, renamed.error().message));
    return target;
}

std::expected<std::string, std::string> create_folder(const std::string& parent, const std::string& name) {
    auto valid = validate_filename(name);
    if (!valid) return std::unexpected(valid.error());
    std::string path = join(parent, name);
    if (sys::entry_exists(path)) return std::unexpected(fmt::format("'{}' already exists", name));
    auto made = sys::make_directory(path);
    if (!made) return std::unexpected(fmt::format("Failed to create folder: {}", made.error().message));
    return path;
}

// Refuses anything but a folder before handing over to trash_one(), which does not look at the
// type of the item.
std::expected<void, std::string> delete_folder(const std::string& path) {
    auto st = status_of(path);
    if (!st) return std::unexpected(fmt::format("Folder '{}' not found", path));
    if (!S_ISDIR(st->st_mode)) return std::unexpected(fmt::format("'{}' is not a folder", path));
    return trash_one(path);
}

} // namespace quillmoor::operations::local
