/*
 * Turns each reported change into an instruction for the catalogue, looking at the disk where the
 * change type needs it. examine_change picks the branch by the type's text, and the helpers fill
 * in the fields which that action uses. A file that cannot be examined becomes a Failed result
 * instead of ending the batch.
 */
#include "indexer/file_changes/examine.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "archives/archive_format.hpp"
#include "indexer/walker/entries.hpp"
#include "operations/local/partial_copies.hpp"
#include "platform/sys.hpp"

namespace quillmoor::indexer::file_changes {

namespace sys = platform::sys;

namespace {

// The folder above `path`, or nothing for a path directly below "/".
std::optional<std::string> parent_of(std::string_view path) {
    auto slash = path.rfind('/');
    // "/a/b" gives "/a"; "/a" gives nothing, since its slash is at position 0.
    if (slash == std::string_view::npos || slash == 0) return std::nullopt;
    return std::string(path.substr(0, slash));
}

ReportedChange change_of(ReportedAction action, std::string path) {
    ReportedChange change;
    change.action = action;
    change.path = std::move(path);
    return change;
}

ReportedChange failed(std::string path, std::string error) {
    ReportedChange change = change_of(ReportedAction::Failed, std::move(path));
    change.error = std::move(error);
    return change;
}

// Follows links, so a link to a regular file is recorded under the link's own path with the
// target's metadata. The checks run before the entry is built, so a failed or skipped change
// carries no file values.
ReportedChange examine_file(const std::string& path) {
    auto metadata = sys::stat_at(AT_FDCWD, path.c_str(), sys::Follow::Links);
    if (!metadata) return failed(path, metadata.error().message);
    if (!S_ISREG(metadata->st_mode)) return change_of(ReportedAction::Skip, path); // folders, bundles, devices
    if (metadata->st_mtim.tv_sec < 0)
        return failed(path, "Failed to read modification time: " + path + ": before 1970");
    ReportedChange change = change_of(ReportedAction::WriteFile, path);
    change.file = walker::build_file_entry(path, *metadata);
    // Judged from the name only; the file is not opened.
    change.is_archive = archives::archive_format_from_path(path).has_value();
    return change;
}

ReportedChange examine_deletion(const std::string& path) {
    ReportedChange change = change_of(ReportedAction::Delete, path);
    if (auto parent = parent_of(path)) {
        auto metadata = sys::stat_at(AT_FDCWD, parent->c_str(), sys::Follow::Links);
        // A parent that cannot be examined counts as not being a folder, the same as one that is
        // gone. For a path directly below "/" the field keeps its default.
        change.parent_is_directory = metadata && S_ISDIR(metadata->st_mode);
    }
    return change;
}

} // namespace

ReportedChange examine_change(const ChangeInput& input) {
    const std::string& type = input.change_type;
    // A copy still being written under its partial name is renamed into
    // place when complete; only the final name belongs in the catalogue.
    if (type != "deleted" && operations::local::partial_copy_owner(walker::last_component(input.path)))
        return change_of(ReportedAction::Skip, input.path);
    if (type == "created" || type == "modified") return examine_file(input.path);
    if (type == "deleted") return examine_deletion(input.path);
    if (type == "dir_created") {
        ReportedChange change = change_of(ReportedAction::RecordFolder, input.path);
        change.folder_name = std::string(walker::last_component(input.path));
        return change;
    }
    return change_of(ReportedAction::Skip, input.path);
}

// Results line up with the input: entry i answers change i, with skipped and failed ones kept in
// place.
std::vector<ReportedChange> examine_changes(const std::vector<ChangeInput>& changes) {
    std::vector<ReportedChange> examined;
    examined.reserve(changes.size());
    for (const auto& change : changes) examined.push_back(examine_change(change));
    return examined;
}

} // namespace quillmoor::indexer::file_changes
