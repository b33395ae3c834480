/*
 * Copies or moves a batch of catalogued files into one local folder. Both bodies run the same
 * course: precheck, start_run to load the rows and open the progress run, walk_files to place one
 * file after another, then the catalogue writes and the closing answer. They differ in the
 * transfer callback, in the cross-source check of a move and in what they write to the catalogue.
 * The request's any_destination flag decides throughout whether a bad file ends the run or becomes
 * one failure among others. Catalogue rows are written after the walk, also when it was cancelled
 * or stopped early.
 */
#include "commands/file_operations/copy_move_files.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include "commands/file_operations/batch_steps.hpp"
#include "commands/file_operations/catalogue_upkeep.hpp"
#include "commands/file_operations/outcomes.hpp"
#include "operations/conflict.hpp"
#include "operations/local/entries.hpp"
#include "operations/local/file_transfer.hpp"
#include "operations/local/paths.hpp"
#include "operations/plan.hpp"
#include "operations/progress.hpp"
#include "persistence/db/database.hpp"
#include "persistence/files/operations.hpp"
#include "persistence/files/writes.hpp"

namespace quillmoor::commands::file_operations {

namespace local = operations::local;
namespace files = persistence::files;
using operations::lock::OperationRegistry;
using operations::progress::ProgressTracker;
using operations::types::OperationAction;
using operations::types::OperationStatus;
using operations::types::ResolutionChoice;

namespace {

enum class Verb { Copy, Move };

const char* archives_refusal(Verb verb) {
    return verb == Verb::Copy ? "Cannot copy files from archives" : "Cannot move files from archives";
}

std::optional<OperationResult> check_destination(const std::string& destination) {
    auto st = local::status_of(destination);
    if (!st) return OperationResult::error(fmt::format("Destination folder not found: {}", destination));
    if (!S_ISDIR(st->st_mode))
        return OperationResult::error(fmt::format("Destination is not a folder: {}", destination));
    return std::nullopt;
}

// The rows in request order, or the answer that ends the run first. Files of
// drives and shares never reach here: they take the cloud and share routes.
std::expected<std::vector<files::FileInfo>, CommandOutput> read_rows(const Services& s,
                                                                     const std::vector<std::int64_t>& ids, Verb verb) {
    // One bad row turns the whole request down: rows already gathered are dropped, and no file has
    // been touched yet.
    std::vector<files::FileInfo> rows;
    auto read = files::get_file_infos(*s.db, ids);
    if (!read) return std::unexpected(CommandOutput(std::unexpected("File not found: " + read.error())));
    for (auto& row : *read) {
        if (!row) return std::unexpected(CommandOutput(std::unexpected("File not found: " + row.error())));
        // An archive file gives an ordinary error result, whereas an unknown id above fails the
        // command itself; callers see two different kinds of answer.
        if (row->archive_id) return std::unexpected(answer_record(OperationResult::error(archives_refusal(verb))));
        rows.push_back(std::move(*row));
    }
    return rows;
}

// With 5 rows and `first` at 3 the answer holds the paths of rows 3 and 4. A `first` at or past
// the end gives an empty list.
std::vector<std::string> paths_from(const std::vector<files::FileInfo>& rows, std::size_t first) {
    std::vector<std::string> paths;
    for (std::size_t i = first; i < rows.size(); ++i) paths.push_back(rows[i].path);
    return paths;
}

// Where one file goes, after the clash check and the user's answer.
struct Placement {
    // Place goes on to the transfer, Skip only moves the progress on, and Unanswered puts the
    // clash on the list for the user.
    enum class Kind { Place, Skip, Unanswered } kind = Kind::Place;
    std::string target;
    // Stays at Fail unless the user answered Replace, so overwriting takes an explicit answer. It
    // is handed to the copy or move unchanged.
    local::ExistingTarget existing = local::ExistingTarget::Fail;
    // Meaningful for Unanswered only; the other kinds leave it default-made.
    operations::types::ConflictInfo clash{};
};

// Decides on names and answers alone and changes nothing on disk. Without a clash the file goes to
// its own name in the destination. With one, the answer is looked up by the source path, not by
// the target, so two files of the same name from different folders can be answered differently.
Placement place(const files::FileInfo& row, const std::string& destination,
                const operations::types::Resolutions& answers) {
    std::string target = local::join(destination, row.name);
    auto clash = operations::conflict::check_conflict(row.path, target);
    if (!clash) return {Placement::Kind::Place, target};
    auto answer = operations::types::answer_for(answers, row.path);
    if (!answer) return {Placement::Kind::Unanswered, target, local::ExistingTarget::Fail, *clash};
    switch (*answer) {
    case ResolutionChoice::KeepBoth:
        // The mode remains Fail for the generated name: the user agreed to a second file, not to
        // the loss of one that might turn up there.
        return {Placement::Kind::Place, operations::conflict::generate_keep_both_name(target)};
    case ResolutionChoice::Replace:
        // Replacing a file with itself would only risk it: it stays as it is.
        if (!clash->can_replace) return {Placement::Kind::Skip, target};
        return {Placement::Kind::Place, target, local::ExistingTarget::Replace};
    case ResolutionChoice::Skip: break;
    }
    return {Placement::Kind::Skip, target};
}

// Steps shared by both bodies up to the first file.
struct Run {
    // The walk's indexes, such as Walk::cancelled_at, point into this list, so it must not be
    // reordered or shortened after start_run.
    std::vector<files::FileInfo> rows;
    // Files refused before any work ("copy_files_to" and "move_files_to").
    std::vector<FailedFile> refused;
    std::string operation_id;
    // The registry entry the walk asks about cancellation. It lives as long as the Run, which is
    // until the body returns.
    std::unique_ptr<OperationRegistry::Running> running;
    std::unique_ptr<ProgressTracker> tracker;
};

// Hands back either a run ready for walk_files or the finished answer that the body must return as
// it is. With any_destination, rows that cannot be used land in `refused` and the rest go on;
// otherwise read_rows ends the request at the first of them.
std::expected<Run, CommandOutput> start_run(const Services& s, const FilesToFolder& request, Verb verb) {
    Run run;
    run.operation_id = operations::progress::generate_operation_id();
    if (request.any_destination) {
        auto batch = collect_batch(*s.db, request.file_ids, verb == Verb::Move);
        run.rows = std::move(batch.rows);
        run.refused = std::move(batch.failed);
    } else {
        // A refusal returns from here, before the operation is registered and before any progress
        // event goes out.
        run.rows = TRY(read_rows(s, request.file_ids, verb));
    }
    run.running = std::make_unique<OperationRegistry::Running>(s.lock->registry(), run.operation_id);
    // The total is the number of ids asked for, not of rows loaded: 5 ids with 2 refused give a
    // total of 5, though the walk sees 3 files.
    run.tracker = std::make_unique<ProgressTracker>(*s.emitter, run.operation_id,
                                                    verb == Verb::Copy ? OperationAction::Copy : OperationAction::Move,
                                                    request.file_ids.size());
    run.tracker->emit(OperationStatus::InProgress);
    // With two or more files the clashes are gathered up front, so the user is asked before the
    // first file is placed. A single file skips this step; its clash comes out of the walk as
    // unanswered.
    if (run.rows.size() >= 2) {
        auto conflicts = operations::plan::plan_conflicts(run.rows, request.destination, request.answers);
        if (!conflicts.empty()) {
            // InProgress has already been announced, so the run needs a closing event before the
            // conflicts are answered.
            run.tracker->emit(OperationStatus::Cancelled);
            return std::unexpected(answer_record(OperationResult::conflicts_found(conflicts, run.operation_id)));
        }
    }
    return run;
}

CommandOutput finish(const Run& run, std::uint64_t processed, std::vector<FailedFile> failures,
                     const std::vector<ConflictInfo>& unanswered, std::vector<std::int64_t> new_ids, Verb verb) {
    return batch_summary(*run.tracker, processed, std::move(failures), unanswered, std::move(new_ids),
                         verb == Verb::Move);
}

// `index` is the first file not reached. Its path and those after it go into the answer, next to
// the failures met so far.
CommandOutput cancelled(const Run& run, std::size_t index, std::uint64_t processed, std::vector<FailedFile> failures) {
    run.tracker->emit(OperationStatus::Cancelled);
    return answer_record(cancelled_result(processed, std::move(failures), paths_from(run.rows, index)));
}

// False means that `early` holds the answer to return at once; true leaves it untouched. The empty
// request is settled before the destination is looked at, so it succeeds with 0 even when the
// folder does not exist.
bool precheck(const FilesToFolder& request, CommandOutput& early) {
    if (request.file_ids.empty()) {
        early = answer_record(OperationResult::success(0));
        return false;
    }
    if (auto refused = check_destination(request.destination)) {
        early = answer_record(*refused);
        return false;
    }
    return true;
}

// The cross-source rule of "move_files": moving out of the first file's
// local source needs the user's confirmation. "move_files_to" takes the rule
// of every route to a destination: a local file may go to any local folder.
std::optional<CommandOutput> cross_source_refusal(const Services& s, const FilesToFolder& request) {
    if (request.cross_source_confirmed) return std::nullopt;
    if (request.any_destination) {
        operations::types::Destination destination{operations::types::Destination::Local{request.destination}};
        // The qualified name picks the function of the enclosing namespace. Written without it,
        // the name would stop at this function, which takes other arguments.
        return file_operations::cross_source_refusal(*s.db, request.file_ids, destination);
    }
    // front() needs at least one id, which precheck has made sure of; this check must therefore
    // stay after it.
    auto first = files::get_file_info(*s.db, request.file_ids.front());
    if (!first) return CommandOutput(std::unexpected("File not found: " + first.error()));
    auto source = files::get_source_summary(*s.db, first->source_id);
    if (!source) return CommandOutput(std::unexpected("Source not found: " + source.error()));
    if (source->type != "local") return std::nullopt;
    auto root = files::local_source_root(*s.db, source->id);
    // No known root means nothing to compare with, so the move passes. With a root of
    // /data/photos, a move to /data/photos/2024 passes too, while one to /data/docs has to be
    // confirmed.
    if (!root || local::is_within(request.destination, *root)) return std::nullopt;
    return answer_record(OperationResult::error("Cross-source move requires confirmation"));
}

// How a walk over the run's files ended.
struct Walk {
    // Counts files the transfer reported as Done; skipped, missing and unanswered ones are left
    // out.
    std::uint64_t processed = 0;
    std::vector<ConflictInfo> unanswered;
    std::vector<FailedFile> failures;
    // The first file not reached when the user cancelled.
    std::optional<std::size_t> cancelled_at;
};

// What became of one file handed to the transfer.
enum class Placed { Done, Failed, Stop };

// Walks the run's files in order: clashes without an answer are collected,
// skipped files stepped, and `transfer` called for each file to place; it
// records its own failure. "copy_files" and "move_files" pass over files
// gone from disk and end at the first failure; the commands to a
// destination report each such file and go on with the next.
template <class Transfer> Walk walk_files(const Run& run, const FilesToFolder& request, Transfer&& transfer) {
    Walk walk;
    // Files refused before the run head the list, and later failures are appended, so back() is
    // the newest one.
    walk.failures = run.refused;
    for (std::size_t i = 0; i < run.rows.size(); ++i) {
        const auto& row = run.rows[i];
        // Asked once before each file: a file already handed to the transfer is finished and
        // counted before the walk stops.
        if (run.running->cancelled()) {
            walk.cancelled_at = i;
            return walk;
        }
        if (!local::status_of(row.path)) {
            if (request.any_destination) walk.failures.push_back({row.path, "Source file not found: " + row.path});
            continue;
        }
        auto where = place(row, request.destination, request.answers);
        if (where.kind == Placement::Kind::Unanswered) {
            // A clash does not stop the walk; the files after it are still placed, and the summary
            // carries the open questions.
            walk.unanswered.push_back(where.clash);
            if (request.any_destination) run.tracker->step(row.name);
            continue;
        }
        if (where.kind == Placement::Kind::Skip) {
            run.tracker->step(row.name);
            continue;
        }
        // The callback must have added its failure before it answers Failed or Stop, as nothing is
        // added here. Stop returns with `cancelled_at` empty, which is how the bodies tell a
        // failure from a cancellation.
        auto placed = transfer(row, where, walk.failures);
        if (placed == Placed::Stop) return walk;
        if (placed == Placed::Failed) continue;
        run.tracker->step(row.name);
        ++walk.processed;
    }
    return walk;
}

} // namespace

// Take three files of which the second cannot be copied. "copy_files" places and catalogues the
// first, then answers with the error. With any_destination the first and third are placed, and the
// summary gets 2 processed and one failure.
CommandOutput copy_files_body(const Services& s, const FilesToFolder& request) {
    CommandOutput early;
    if (!precheck(request, early)) return early;
    auto started = start_run(s, request, Verb::Copy);
    if (!started) return started.error();
    Run& run = *started;
    std::vector<std::string> placed;
    bool stop_at_failure = !request.any_destination;
    auto walk = walk_files(run, request,
                           [&](const files::FileInfo& row, const Placement& where, std::vector<FailedFile>& failures) {
                               auto copied = local::copy_file(row.path, where.target, where.existing);
                               if (copied) {
                                   // Targets are noted only after a successful copy, so nothing is
                                   // catalogued that this run did not put there.
                                   placed.push_back(where.target);
                                   return Placed::Done;
                               }
                               failures.push_back({row.path, copied.error()});
                               return stop_at_failure ? Placed::Stop : Placed::Failed;
                           });
    // The copies are catalogued together, whichever way the run ends.
    std::vector<std::int64_t> new_ids;
    // A path that got no row is passed over, so `new_ids` can be shorter than the count of
    // processed files.
    for (auto id : files::insert_copied_files(*s.db, placed))
        if (id) new_ids.push_back(*id);
    if (walk.cancelled_at) return cancelled(run, *walk.cancelled_at, walk.processed, std::move(walk.failures));
    if (stop_at_failure && !walk.failures.empty()) {
        // A reference into walk.failures, valid because this branch returns without moving the
        // list away.
        const std::string& failed = walk.failures.back().error;
        run.tracker->emit(OperationStatus::Failed, std::nullopt, failed);
        return answer_record(OperationResult::error(failed));
    }
    return finish(run, walk.processed, std::move(walk.failures), walk.unanswered, std::move(new_ids), Verb::Copy);
}

CommandOutput move_files_body(const Services& s, const FilesToFolder& request) {
    CommandOutput early;
    if (!precheck(request, early)) return early;
    // Comes before start_run, so a move still waiting for confirmation registers no operation and
    // shows no progress.
    if (auto refused = cross_source_refusal(s, request)) return *refused;
    auto started = start_run(s, request, Verb::Move);
    if (!started) return started.error();
    Run& run = *started;
    std::vector<MovedFile> moved;
    std::vector<std::string> stranded_copies;
    // The moved rows are written after the last file: until then the
    // watcher's reports of these paths are left to this move.
    auto claim = s.lock->claimed_paths().claim({});
    auto walk = walk_files(run, request,
                           [&](const files::FileInfo& row, const Placement& where, std::vector<FailedFile>& failures) {
                               // Both paths are claimed before the file is touched; claimed
                               // afterwards, the watcher could report the change while it is still
                               // nobody's. The claim lasts until the body returns, past the
                               // database write.
                               claim.add_file(row.path);
                               claim.add_file(where.target);
                               auto done = local::move_file(row.path, where.target, where.existing);
                               if (done) {
                                   moved.push_back({row.id, row.source_id, row.path, where.target});
                                   return Placed::Done;
                               }
                               // At this stage the copy at the target is complete and only the old
                               // file could not be removed, so the file now exists twice. The user
                               // is told so, and the copy still needs a row of its own.
                               bool stranded = done.error().stage == local::MoveFailure::Stage::RemoveSource;
                               std::string text = !request.any_destination && stranded
                                                      ? "Failed to remove source after copy: " + done.error().message +
                                                            two_copies_note(where.target)
                                                      : move_failure_text(done.error(), where.target);
                               failures.push_back({row.path, std::move(text)});
                               if (stranded) stranded_copies.push_back(where.target);
                               return request.any_destination ? Placed::Failed : Placed::Stop;
                           });
    // Runs before any answer is chosen: files moved ahead of a cancellation or failure are already
    // at their new places, and their rows have to follow.
    auto recorded = record_moved_files(*s.db, moved);
    if (walk.cancelled_at) return cancelled(run, *walk.cancelled_at, walk.processed, std::move(walk.failures));
    (void)files::insert_copied_files(*s.db, stranded_copies);
    // Looked at only now, so that a failed write of the moved rows does not keep the stranded
    // copies out of the catalogue.
    if (!recorded) return std::unexpected(recorded.error());
    // "move_files" answers no ids; the commands to a destination name the
    // rows at the new places.
    std::vector<std::int64_t> new_ids;
    if (request.any_destination) new_ids = std::move(*recorded);
    // A "move_files" run stopped by a failure ends here too, unlike a copy: with two files moved
    // and the third failing, the summary gets 2 processed and one failure.
    return finish(run, walk.processed, std::move(walk.failures), walk.unanswered, std::move(new_ids), Verb::Move);
}

} // namespace quillmoor::commands::file_operations
