/*
 * Decides whether a copy or move of catalogued files takes the cloud route and carries such a
 * transfer out under the operation lock. The entry point reads the arguments and the affected
 * sources, then hands run_cloud_operation a body that may refuse a cross-source move, collects the
 * rows and starts the run. With two or more files, one pass looks only for clashes before a second
 * places each file through place_file. The second pass fills a Walk, from which the catalogue
 * removals, the change event and the summary are made.
 */
#include "commands/file_operations/cloud_routes.hpp"

#include <fmt/format.h>

#include "commands/file_operations/batch_steps.hpp"
#include "commands/file_operations/cloud_placement.hpp"
#include "commands/file_operations/cloud_run.hpp"
#include "commands/file_operations/outcomes.hpp"
#include "persistence/db/database.hpp"
#include "persistence/files/operations.hpp"
#include "persistence/files/sources.hpp"
#include "persistence/files/writes.hpp"
#include "support/runtime.hpp"

namespace quillmoor::commands::file_operations {

namespace files = persistence::files;
using operations::types::Destination;
using operations::types::OperationAction;
using operations::types::OperationStatus;

namespace {

// Gives none for a destination that is neither cloud nor local; the caller then announces only the
// sources of the files themselves.
std::optional<std::int64_t> destination_source(const Services& s, const Destination& destination) {
    if (const auto* cloud = std::get_if<Destination::Cloud>(&destination.kind))
        return files::get_source_id_for_cloud_account(*s.db, cloud->account_id, cloud->provider);
    if (const auto* local = destination.local()) return files::find_source_for_path(*s.db, local->path);
    return std::nullopt;
}

// Tally of the placing pass: moved_ids are old rows to delete, and left_folders pairs source and
// path for moved files that had no remote id.
struct Walk {
    std::uint64_t processed = 0;
    std::vector<std::int64_t> new_ids;
    std::vector<std::int64_t> moved_ids;
    std::vector<std::pair<std::int64_t, std::string>> left_folders;
    std::vector<ConflictInfo> unanswered;
};

asio::awaitable<CommandOutput> files_body(CloudRun& run, FileBatch batch, Destination destination, bool move,
                                          const operations::types::Resolutions& answers) {
    PlacementRun placement{run.runtime(), run.services(), answers, run.stop_token()};
    // Nothing is written while any file's clash is unanswered.
    if (batch.rows.size() >= 2) {
        // Open clashes are gathered before answering, so one reply covers them together: of three
        // files with two clashes, one already answered, the reply lists one. A single file skips
        // this pass and reports its clash through place_file.
        std::vector<ConflictInfo> conflicts;
        for (const auto& row : batch.rows) {
            auto clash = co_await cloud_destination_clash(placement, row, destination);
            if (clash && *clash && !operations::types::answer_for(answers, row.path)) conflicts.push_back(**clash);
        }
        if (!conflicts.empty()) co_return run.conflicts(std::move(conflicts));
    }
    Walk walk;
    for (std::size_t i = 0; i < batch.rows.size(); ++i) {
        const auto& row = batch.rows[i];
        // The current file counts as not reached: with five rows and a cancel seen at index 2,
        // three paths go into the answer.
        if (run.cancelled()) {
            std::vector<std::string> rest;
            for (std::size_t j = i; j < batch.rows.size(); ++j) rest.push_back(batch.rows[j].path);
            co_return run.cancelled_answer(walk.processed, std::move(batch.failed), rest);
        }
        auto placed = co_await place_file(placement, row, destination, move ? Transfer::Move : Transfer::Copy);
        if (!placed) {
            batch.failed.push_back({row.path, placed.error()});
            continue;
        }
        if (placed->unanswered) walk.unanswered.push_back(*placed->unanswered);
        if (placed->placed) {
            ++walk.processed;
            if (placed->new_id) walk.new_ids.push_back(*placed->new_id);
            // An unchanged id means the row itself now stands for the new place and must survive.
            // For row 7, a new id of 7 keeps it, while 12 or no id at all lists 7 for deletion.
            if (move && placed->new_id != row.id) walk.moved_ids.push_back(row.id);
            if (move && !row.remote_id) walk.left_folders.emplace_back(row.source_id, row.path);
        }
        run.tracker().step(row.name);
    }
    if (!walk.moved_ids.empty()) {
        // The job owns copies of both lists and turns to the parent folders only once the rows are
        // deleted. Capturing `run` by reference holds because the coroutine awaits the job before
        // going on.
        auto removal = [&run, ids = walk.moved_ids, folders = walk.left_folders]() -> std::expected<void, std::string> {
            auto deleted = files::delete_files_by_ids(*run.services().db, ids);
            if (!deleted) return deleted;
            for (const auto& [source, path] : folders)
                files::ensure_parent_folder_tracked(*run.services().db, source, path);
            return {};
        };
        auto removed = co_await run.runtime().run_blocking(std::move(removal));
        if (!removed) co_return CommandOutput(std::unexpected(removed.error()));
    }
    if (const auto* cloud = std::get_if<Destination::Cloud>(&destination.kind); cloud && walk.processed > 0)
        run.cloud_files_changed(cloud->account_id);
    co_return run.finish(walk.processed, std::move(batch.failed), walk.unanswered, std::move(walk.new_ids),
                         move ? "move" : "copy");
}

} // namespace

bool is_cloud_file_route(const persistence::store::Database& db, const std::vector<std::int64_t>& file_ids,
                         const Destination& destination) {
    if (std::holds_alternative<Destination::Network>(destination.kind)) return false;
    bool any_cloud = std::holds_alternative<Destination::Cloud>(destination.kind);
    for (std::int64_t id : file_ids) {
        auto row = files::get_file_info(db, id);
        if (!row) continue;
        auto type = source_type_of(db, row->source_id);
        // One network file rules the route out even after a cloud file was seen, so the loop can't
        // stop at the first cloud hit. Ids without a row have no say.
        if (type == "network") return false;
        if (type == "cloud" || row->remote_id) any_cloud = true;
    }
    return any_cloud;
}

asio::awaitable<CommandOutput> cloud_files_to_destination(CommandCall call, std::vector<std::int64_t> file_ids,
                                                          Destination destination, bool move) {
    CO_TRY_ASSIGN(auto answers, resolutions_arg(call));
    bool confirmed = false;
    if (move) {
        CO_TRY_ASSIGN(auto given, call.arg<std::optional<bool>>("crossSourceConfirmed"));
        confirmed = given.value_or(false);
    }
    CO_TRY_ASSIGN(auto s, services_of(call));
    // Looked up before the run, because a move can delete the rows that tell where the files came
    // from.
    std::vector<std::int64_t> sources = affected_sources(*s.db, file_ids, {});
    if (auto dest = destination_source(s, destination)) sources.push_back(*dest);
    auto body = [&](CloudRun& run) -> asio::awaitable<CommandOutput> {
        // This answer and the refusal below come before start(), so neither sends progress events.
        if (file_ids.empty()) co_return answer_record(OperationResult::success(0));
        if (move && !confirmed)
            if (auto refused = cross_source_refusal(*s.db, file_ids, destination)) co_return std::move(*refused);
        FileBatch batch = collect_batch(*s.db, file_ids, move);
        run.start(move ? OperationAction::Move : OperationAction::Copy, file_ids.size());
        co_return co_await files_body(run, std::move(batch), destination, move, answers);
    };
    co_return co_await run_cloud_operation(call.runtime(), s, std::move(sources), body);
}

} // namespace quillmoor::commands::file_operations
