/*
 * Holds the bodies of two commands on local folders. The first copies dropped items one by one
 * into a destination, reports progress and catalogues what arrived; its refusals and failures are
 * put in an OperationResult. The second copies nothing: it reads the catalogue rows of the files
 * and their sources, and tells whether a move to the destination would cross sources. There a
 * failed row or source lookup ends the command with an error instead of a record.
 */
#include "commands/file_operations/import_files.hpp"

#include <map>

#include <fmt/format.h>
#include <sys/stat.h>

#include "commands/file_operations/catalogue_upkeep.hpp"
#include "commands/file_operations/import_copy.hpp"
#include "operations/local/entries.hpp"
#include "operations/local/paths.hpp"
#include "operations/progress.hpp"
#include "persistence/db/database.hpp"
#include "persistence/files/operations.hpp"
#include "persistence/files/sources.hpp"
#include "support/utf8.hpp"

namespace quillmoor::commands::file_operations {

namespace local = operations::local;
namespace files = persistence::files;
using operations::progress::ProgressTracker;
using operations::types::OperationAction;
using operations::types::OperationStatus;

namespace {

// Joins the failures into one message, such as "All files failed to copy: /x/a: File not found,
// /x/b: File not found".
std::string all_failed(const std::vector<FailedFile>& failed) {
    std::vector<std::string> parts;
    for (const auto& f : failed) parts.push_back(fmt::format("{}: {}", f.path, f.error));
    return fmt::format("All files failed to copy: {}", fmt::join(parts, ", "));
}

// Catalogues a copied item when it landed in a local source; a dropped file's
// row id is kept so that the page can select what arrived.
void catalogue_dropped(const Services& s, std::optional<std::int64_t> source, const std::string& target, bool folder,
                       std::vector<std::int64_t>& new_ids) {
    // Outside a local source there is nothing to catalogue, and the copy itself stands.
    if (!source) return;
    if (folder) return insert_directory_files_to_db(*s.db, *source, target);
    // An insert that fails or gives no id is passed over: the file is on disk and still counts as
    // copied, but its id is missing from the answer.
    if (auto id = insert_file_to_db(*s.db, *source, target); id && *id) new_ids.push_back(**id);
}

} // namespace

CommandOutput copy_external_files_body(const Services& s, const std::vector<std::string>& paths,
                                       const std::string& destination) {
    // Answered before the destination is looked at, so an empty list succeeds even when the folder
    // does not exist.
    if (paths.empty()) return answer_record(OperationResult::success(0));
    auto st = local::status_of(destination);
    if (!st)
        return answer_record(OperationResult::error(fmt::format("Destination folder does not exist: {}", destination)));
    if (!S_ISDIR(st->st_mode))
        return answer_record(OperationResult::error(fmt::format("Destination is not a folder: {}", destination)));
    // All items go into the same folder, so one lookup gives the source for the whole run.
    auto source = files::find_source_for_path(*s.db, destination);
    std::string operation_id = operations::progress::generate_operation_id();
    // The registry and the tracker share one id. This entry has to live as long as the loop, which
    // asks it whether the operation was cancelled.
    operations::lock::OperationRegistry::Running running(s.lock->registry(), operation_id);
    ProgressTracker tracker(*s.emitter, operation_id, OperationAction::Copy, paths.size());
    tracker.emit(OperationStatus::InProgress);
    std::uint64_t processed = 0;
    std::vector<FailedFile> failed;
    std::vector<std::int64_t> new_ids;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const auto& path = paths[i];
        // Cancelling is noticed between items only, so a folder already being copied is finished
        // first. Cancelled before the third of four paths, i is 2 and paths 2 and 3 are listed as
        // cancelled, while the first two keep their results.
        if (running.cancelled()) {
            for (std::size_t j = i; j < paths.size(); ++j) failed.push_back({paths[j], "Operation cancelled"});
            break;
        }
        auto item = local::status_of(path);
        if (!item) {
            failed.push_back({path, "File not found"});
            continue;
        }
        std::string name = local::last_component(path);
        if (!support::utf8::is_valid_utf8(name)) name = "unknown";
        std::string target = local::join(destination, name);
        tracker.step(name);
        auto copied = copy_dropped_item(path, target);
        if (!copied) {
            failed.push_back({path, copied.error()});
            continue;
        }
        // Counts dropped items, not files: a folder adds 1 whatever it holds.
        ++processed;
        catalogue_dropped(s, source, target, S_ISDIR(item->st_mode), new_ids);
    }
    tracker.emit(OperationStatus::Completed);
    // Only a run that copied nothing is an error. One copy and two failures give a finished result
    // that lists both failures.
    if (!failed.empty() && processed == 0) return answer_record(OperationResult::error(all_failed(failed)));
    return answer_record(OperationResult::finished(processed, std::move(failed), std::move(new_ids)));
}

CommandOutput check_cross_source_body(const Services& s, const std::vector<std::int64_t>& ids,
                                      const std::string& destination) {
    operations::types::CrossSourceInfo info;
    std::string name = local::last_component(destination);
    // A path without a readable last component is shown whole.
    info.destination_name = name.empty() || !support::utf8::is_valid_utf8(name) ? destination : name;
    if (ids.empty()) {
        info.destination_name = destination;
        return answer_record(info);
    }
    // Keyed by source id, so a source is named once and the names come in id order.
    std::map<std::int64_t, std::string> sources;
    bool remote = false;
    for (auto id : ids) {
        auto row = files::get_file_info(*s.db, id);
        if (!row) return std::unexpected("File not found: " + row.error());
        // Taken before the skip below, so a remote id is noticed even on a file whose source is
        // already known.
        remote = remote || row->remote_id.has_value();
        if (sources.contains(row->source_id)) continue;
        auto source = files::get_source_summary(*s.db, row->source_id);
        if (!source) return std::unexpected("Source not found: " + source.error());
        sources.emplace(row->source_id, source->name);
    }
    bool contained = false;
    for (const auto& [id, source_name] : sources) {
        info.source_names.push_back(source_name);
        auto root = files::local_source_root(*s.db, id);
        contained = contained || (root && local::is_within(destination, *root));
    }
    // For files of one local source at /pics with no remote ids, a move to /pics/2020 gives false
    // and a move to /tmp gives true.
    info.is_cross_source = remote || !contained;
    return answer_record(info);
}

} // namespace quillmoor::commands::file_operations
