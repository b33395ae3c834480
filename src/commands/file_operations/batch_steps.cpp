/*
 * Sorts the requested files into workable rows and refusals, decides whether a move needs
 * confirmation, and turns the outcome of a finished batch into one answer. The confirmation check
 * gives an answer only when the move has to stop, so an empty result means go on. The summary
 * chooses the last progress event and the answer in the same branch, which keeps the two in
 * agreement.
 */
#include "commands/file_operations/batch_steps.hpp"

#include <fmt/format.h>

#include "commands/file_operations/frame.hpp"
#include "commands/file_operations/outcomes.hpp"
#include "persistence/files/operations.hpp"
#include "persistence/sources/sources.hpp"

namespace quillmoor::commands::file_operations {

namespace files = persistence::files;
using operations::types::Destination;
using operations::types::OperationStatus;

FileBatch collect_batch(const persistence::store::Database& db, const std::vector<std::int64_t>& ids, bool move) {
    FileBatch batch;
    auto rows = files::get_file_infos(db, ids);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // A lookup that fails as a whole is spread over the ids, so each is reported as failed
        // instead of the batch aborting. Otherwise the result is read by index and must hold one
        // entry per id, in request order.
        auto row = rows ? (*rows)[i] : std::expected<files::FileInfo, std::string>(std::unexpected(rows.error()));
        if (!row)
            batch.failed.push_back({fmt::format("file_id:{}", ids[i]), "File not found: " + row.error()});
        else if (row->archive_id)
            batch.failed.push_back(
                {row->path, move ? "Cannot move files from archives" : "Cannot copy files from archives"});
        else
            batch.rows.push_back(std::move(*row));
    }
    return batch;
}

// `on_share` has to describe the file's own source. A file on share 4 keeps its kind only when the
// destination is share 4; share 6 or a local folder gives false. Off a share, a remote_id decides
// whether the file counts as lying on a drive.
bool move_keeps_its_kind(const files::FileInfo& file, bool on_share, const Destination& destination) {
    if (const auto* network = std::get_if<Destination::Network>(&destination.kind))
        return on_share && file.source_id == network->source_id;
    if (on_share) return false;
    return file.remote_id ? std::holds_alternative<Destination::Cloud>(destination.kind)
                          : destination.local() != nullptr;
}

std::optional<CommandOutput> cross_source_refusal(const persistence::store::Database& db,
                                                  const std::vector<std::int64_t>& ids,
                                                  const Destination& destination) {
    // Every readable file is judged, so a mixed batch cannot move files off a
    // share or a drive unconfirmed; an unknown id after the first is left to
    // the batch, which reports it.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto file = files::get_file_info(db, ids[i]);
        if (!file) {
            if (i == 0) return CommandOutput(std::unexpected("File not found: " + file.error()));
            continue;
        }
        auto on_share = persistence::sources::is_network_source(db, file->source_id);
        // Unlike an unknown id, an unreadable source kind ends the command at any position,
        // because the file's kind of place cannot be judged without it.
        if (!on_share) return CommandOutput(std::unexpected(on_share.error()));
        if (!move_keeps_its_kind(*file, *on_share, destination))
            return answer_record(OperationResult::error("Cross-source move requires confirmation"));
    }
    return std::nullopt;
}

CommandOutput batch_summary(const operations::progress::ProgressTracker& tracker, std::uint64_t processed,
                            std::vector<FailedFile> failed, const std::vector<ConflictInfo>& unanswered,
                            std::vector<std::int64_t> new_ids, bool move) {
    // Unanswered conflicts are considered before failures, so a batch with both is not reported as
    // merely failed when this gives an answer.
    if (auto answer = unresolved_conflicts(unanswered, processed, tracker.operation_id(), failed)) {
        tracker.emit(OperationStatus::Cancelled);
        return answer_record(*answer);
    }
    // Only a batch that did nothing and had failures is an error. With 2 files done and 1 failed
    // it completes and lists the failure; with nothing done and nothing failed it also completes.
    if (processed == 0 && !failed.empty()) {
        std::string message = failed.size() == 1 ? failed.front().error
                                                 : fmt::format("Failed to {} {} files: {}", move ? "move" : "copy",
                                                               failed.size(), failed.front().error);
        tracker.emit(OperationStatus::Failed, std::nullopt, message);
        return answer_record(OperationResult::error(std::move(message)));
    }
    tracker.emit(OperationStatus::Completed);
    return answer_record(OperationResult::finished(processed, std::move(failed), std::move(new_ids)));
}

std::string move_failure_text(const operations::local::MoveFailure& failure, std::string_view target) {
    // Only at the RemoveSource stage does the copy already exist at the target, so only then is
    // the note about two copies true.
    if (failure.stage != operations::local::MoveFailure::Stage::RemoveSource) return failure.message;
    return "Failed to remove source: " + failure.message + two_copies_note(target);
}

// The text starts with a space because it is appended to an error message.
std::string two_copies_note(std::string_view target) {
    return fmt::format(" (it was copied to '{}', so there are now two copies)", target);
}

} // namespace quillmoor::commands::file_operations
