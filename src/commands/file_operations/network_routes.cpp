/*
 * Carries out copies, moves, deletions and renames in which a network share takes part. A copy or
 * move enters through the route function, which steps aside when no share is involved and
 * otherwise builds one request. That request runs under the operation lock: the batch is
 * collected, checked for name conflicts, then transferred file by file, with each file sent to the
 * local, drive or share engine by its source and the destination. One run record travels by
 * reference through these steps and gathers failures, open conflicts and new ids for the final
 * answer. Deletion and renaming take no lock here.
 */
#include "commands/file_operations/network_routes.hpp"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "commands/file_operations/batch_steps.hpp"
#include "commands/file_operations/cancel_watch.hpp"
#include "commands/file_operations/outcomes.hpp"
#include "commands/file_operations/remote_root.hpp"
#include "commands/source/network_course.hpp"
#include "operations/cloud/transfer.hpp"
#include "operations/conflict.hpp"
#include "operations/local/file_transfer.hpp"
#include "operations/local/paths.hpp"
#include "operations/network_ops/cloud_bridge.hpp"
#include "operations/network_ops/file_copy.hpp"
#include "operations/network_ops/remote_calls.hpp"
#include "operations/network_ops/rows.hpp"
#include "operations/progress.hpp"
#include "persistence/files/operations.hpp"
#include "persistence/files/sources.hpp"
#include "persistence/files/writes.hpp"
#include "persistence/sources/sources.hpp"
#include "platform/sys_files.hpp"
#include "support/events.hpp"
#include "support/runtime.hpp"

namespace quillmoor::commands::file_operations {

namespace files = persistence::files;
namespace net_ops = operations::network_ops;
using operations::progress::ProgressTracker;
using operations::types::Destination;
using operations::types::OperationAction;
using operations::types::OperationStatus;
using operations::types::ResolutionChoice;

// The result keeps a pointer to the call's runtime, so it must not outlive that runtime. A missing
// database or registry ends the call with its error before anything is built.
std::expected<ShareServices, std::string> share_services_of(const CommandCall& call) {
    auto db = TRY(call.state<persistence::store::Database>("db"));
    auto registry = TRY(call.state<::quillmoor::network::registry::ConnectorRegistry>("registry"));
    return ShareServices{*db, std::move(registry), source::keychain_secret_reader(call.runtime()),
                         ::quillmoor::network::retry::timer_sleeper(), &call.runtime()};
}

asio::awaitable<CommandOutput> run_share_operation(Services services,
                                                   std::function<std::vector<std::int64_t>()> affected,
                                                   std::function<asio::awaitable<CommandOutput>()> body) {
    // Worked out before the body runs, because a move deletes index rows and the files' old
    // sources could not be looked up from them afterwards.
    std::vector<std::int64_t> sources = affected();
    auto waiting = services.lock->acquire();
    // Declared outside the block so that the answer survives it. The block's end releases the
    // lock, so the counts below are announced with the lock already free.
    CommandOutput output;
    {
        auto held = co_await std::move(waiting);
        // An asio awaitable starts only when awaited, so the body's work begins after the lock is
        // held, although `body` itself is called one line earlier.
        auto work = body();
        output = co_await std::move(work);
    }
    for (auto id : sources) events::emit_source_count(*services.emitter, *services.db, id);
    co_return output;
}

// Two lookups, each of which may fail: the file's row, then the kind of its source. A failure of
// either answers false, so the file is then treated as not being on a share.
bool is_share_file(const persistence::store::Database& db, std::int64_t file_id) {
    auto row = files::get_file_info(db, file_id);
    if (!row) return false;
    auto network = persistence::sources::is_network_source(db, row->source_id);
    return network && *network;
}

bool involves_share(const persistence::store::Database& db, const std::vector<std::int64_t>& file_ids,
                    const Destination& destination) {
    // A share destination settles the question without reading a row. Otherwise the rows are read
    // one by one until the first share file is found.
    if (std::holds_alternative<Destination::Network>(destination.kind)) return true;
    return std::any_of(file_ids.begin(), file_ids.end(), [&](std::int64_t id) { return is_share_file(db, id); });
}

namespace {

// One run of "copy_files_to" or "move_files_to" with a share involved.
struct FilesRun {
    // Owned by the coroutine frame of `share_files_body`. The helpers borrow it by reference and
    // are awaited there before it ends. The fields are filled by position in `share_files_to`, so
    // a new or moved field must be matched there.
    Services s;
    ShareServices shares;
    ShareFilesRequest request;
    std::string operation_id;
    std::vector<files::FileInfo> batch;
    // Starts with the files `collect_batch` rejected; the transfer loop then appends its own
    // failures.
    std::vector<FailedFile> failed;
    // Conflicts met during the transfer itself with no answer given. They are not failures, and
    // the batch goes on past them.
    std::vector<ConflictInfo> unresolved;
    std::uint64_t processed = 0;
    std::vector<std::int64_t> new_ids;
};

// The conflicts of a batch before anything is written: each file without an
// answer whose name is taken at the destination or by an earlier file.
asio::awaitable<std::vector<ConflictInfo>> plan_conflicts(const FilesRun& run) {
    std::vector<ConflictInfo> conflicts;
    std::set<std::string> names;
    const auto* network = std::get_if<Destination::Network>(&run.request.destination.kind);
    const auto* local = run.request.destination.local();
    std::optional<net_ops::NetworkEndpoint> share;
    if (network) {
        auto resolving = net_ops::resolve_endpoint(run.shares, network->source_id);
        auto resolved = co_await std::move(resolving);
        if (!resolved) co_return conflicts; // each file then meets the failure itself
        share = std::move(*resolved);
    }
    for (const auto& file : run.batch) {
        // Recorded before the answer check, so an answered file still claims its name. Take
        // /a/r.txt and /b/r.txt going to an empty folder: the first insert succeeds, the second
        // finds r.txt taken, and the second file is listed even though nothing exists at the
        // destination yet.
        bool repeated = !names.insert(file.name).second;
        if (operations::types::answer_for(run.request.answers, file.path)) continue;
        ConflictInfo info;
        info.source_path = file.path;
        info.source_size = static_cast<std::uint64_t>(file.size.value_or(0));
        info.source_modified = file.modified_at.value_or(0);
        if (share) {
            std::string target = net_ops::join_remote(network->folder_path, file.name);
            info.destination_path = "network:" + target;
            // False when the file already sits at the target path on the same share, since
            // replacing would then put the file over itself.
            info.can_replace = !(file.source_id == share->source_id && file.path == target);
            auto looking = net_ops::stat_remote(*share, target);
            auto existing = co_await std::move(looking);
            // A failed look, an absent entry and a folder of that name all fall through to the
            // check for a repeated name. The `continue` below keeps a file that is both present
            // and repeated from being listed twice.
            if (existing && *existing && !(*existing)->is_dir) {
                info.destination_size = (*existing)->size.value_or(0);
                info.destination_modified = (*existing)->modified.value_or(0);
                conflicts.push_back(info);
                continue;
            }
        } else if (local) {
            std::string target = operations::local::join(local->path, file.name);
            info.destination_path = target;
            // Links are not followed, so a link at the target takes the name even if what it
            // points to is gone.
            if (auto st = platform::sys::file_status(target, platform::sys::Follow::NoLinks)) {
                info.destination_size = static_cast<std::uint64_t>(st->st_size);
                // A modification time before 1970 is reported as 0.
                info.destination_modified = st->st_mtim.tv_sec > 0 ? st->st_mtim.tv_sec : 0;
                conflicts.push_back(info);
                continue;
            }
        }
        if (repeated) conflicts.push_back(info);
    }
    co_return conflicts;
}

// A file of a local source placed in a local folder within a batch that also
// holds share files: the local engine's copy or move with its rows.
net_ops::Outcome<net_ops::CopyOutcome> local_to_local(FilesRun& run, const files::FileInfo& file,
                                                      const Destination::Local& destination) {
    namespace local = operations::local;
    std::string target = local::join(destination.path, file.name);
    // Replacement is allowed only after an explicit answer. A target that turns up between the
    // check and the write therefore meets `Fail`.
    auto existing = local::ExistingTarget::Fail;
    if (auto clash = operations::conflict::check_conflict(file.path, target)) {
        auto answer = operations::types::answer_for(run.request.answers, file.path);
        if (!answer) {
            // Recorded for the summary, while the empty outcome lets the loop go on to the next
            // file.
            run.unresolved.push_back(*clash);
            return net_ops::CopyOutcome{};
        }
        if (*answer == ResolutionChoice::Skip || !clash->can_replace) return net_ops::CopyOutcome{};
        if (*answer == ResolutionChoice::KeepBoth)
            target = operations::conflict::generate_keep_both_name(target);
        else
            existing = local::ExistingTarget::Replace;
    }
    if (!run.request.move) {
        auto copied = local::copy_file(file.path, target, existing);
        if (!copied) return std::unexpected(copied.error());
        return net_ops::CopyOutcome{true, files::insert_copied_file(*run.s.db, target)};
    }
    auto moved = local::move_file(file.path, target, existing);
    if (!moved) return std::unexpected(move_failure_text(moved.error(), target));
    // The old row goes only after the move has succeeded, so a failed move leaves the index as it
    // was. The moved file then gets a fresh row, and with it a new id.
    net_ops::delete_index_row(*run.s.db, file.id);
    return net_ops::CopyOutcome{true, files::insert_copied_file(*run.s.db, target)};
}

// A drive file placed in a local folder within a batch that also holds
// share files: downloaded straight to its target, replacing only once whole.
asio::awaitable<net_ops::Outcome<net_ops::CopyOutcome>> cloud_to_local(FilesRun& run, const files::FileInfo& file,
                                                                       const Destination::Local& destination) {
    std::string target = operations::local::join(destination.path, file.name);
    if (platform::sys::entry_exists(target)) {
        auto answer = operations::types::answer_for(run.request.answers, file.path);
        if (!answer) {
            if (auto clash = operations::conflict::check_conflict(file.path, target)) run.unresolved.push_back(*clash);
            co_return net_ops::CopyOutcome{};
        }
        if (*answer == ResolutionChoice::Skip) co_return net_ops::CopyOutcome{};
        if (*answer == ResolutionChoice::KeepBoth) target = operations::conflict::generate_keep_both_name(target);
    }
    auto info = files::get_cloud_source_info(*run.s.db, file.source_id);
    if (!info) co_return std::unexpected(info.error());
    // The download needs the runtime, so a missing one is answered just like an unknown source.
    if (!*info || !run.shares.runtime) co_return std::unexpected(std::string("Cloud source not found"));
    auto downloading = operations::cloud::download_to_local(
        *run.shares.runtime, (*info)->first, operations::cloud::ItemRef::with_id(*file.remote_id), target,
        (*info)->second, operations::cloud::listed_size(file.size), run.shares.cancel);
    auto downloaded = co_await std::move(downloading);
    // A stop request can surface as any download error. It is turned into the one text that
    // `share_files_body` compares against, so the batch ends as cancelled and the file is not
    // listed as failed.
    if (!downloaded && run.shares.cancel.stop_requested())
        co_return std::unexpected(std::string(net_ops::OPERATION_CANCELLED));
    if (!downloaded) co_return std::unexpected(downloaded.error());
    // The drive's copy is deleted only after the download has succeeded, so a failed or cancelled
    // download leaves the source in place.
    if (run.request.move) {
        auto deleting = net_ops::delete_cloud_source(run.shares, file);
        CO_TRY_VOID(co_await std::move(deleting));
    }
    co_return net_ops::CopyOutcome{true, files::insert_copied_file(*run.s.db, target)};
}

// Picks the engine for one file. With a local destination, a file from outside a share goes to the
// drive download if it has a remote id and to the local engine if not. Whenever a share is at
// either end, the share engine takes it and is told whether the source is the share.
asio::awaitable<net_ops::Outcome<net_ops::CopyOutcome>> transfer_one(FilesRun& run, const files::FileInfo& file) {
    auto on_share = persistence::sources::is_network_source(*run.s.db, file.source_id);
    if (!on_share) co_return std::unexpected(on_share.error());
    const auto* local = run.request.destination.local();
    if (!*on_share && local) {
        // This check is what permits `cloud_to_local` to dereference the remote id unchecked.
        if (file.remote_id) {
            auto placing = cloud_to_local(run, file, *local);
            co_return co_await std::move(placing);
        }
        co_return local_to_local(run, file, *local);
    }
    if (run.request.move) {
        auto moving = net_ops::move_file(run.shares, file, run.request.destination, run.request.answers, run.unresolved,
                                         *on_share);
        co_return co_await std::move(moving);
    }
    auto copying =
        net_ops::copy_file(run.shares, file, run.request.destination, run.request.answers, run.unresolved, *on_share);
    co_return co_await std::move(copying);
}

asio::awaitable<CommandOutput> share_files_body(FilesRun run) {
    if (run.request.file_ids.empty()) co_return answer_record(OperationResult::success(0));
    // Settled before the operation id and the tracker exist, so a refused move emits no progress.
    if (run.request.move && !run.request.cross_source_confirmed)
        if (auto refused = cross_source_refusal(*run.s.db, run.request.file_ids, run.request.destination))
            co_return std::move(*refused);
    run.operation_id = operations::progress::generate_operation_id();
    CancelWatch watch(run.shares.runtime->executor(), run.s.lock->registry(), run.operation_id);
    // Set before any transfer, because the engines read the token from the services handed to
    // them. The watch must stay alive for the whole batch.
    run.shares.cancel = watch.token();
    ProgressTracker tracker(*run.s.emitter, run.operation_id,
                            run.request.move ? OperationAction::Move : OperationAction::Copy,
                            run.request.file_ids.size());
    auto collected = collect_batch(*run.s.db, run.request.file_ids, run.request.move);
    run.batch = std::move(collected.rows);
    run.failed = std::move(collected.failed);
    tracker.emit(OperationStatus::InProgress);
    // With two or more files, conflicts are asked about together before anything is written. A
    // lone file skips this and meets its conflict during its own transfer, where it lands in
    // `unresolved`.
    if (run.batch.size() >= 2) {
        auto planning = plan_conflicts(run);
        auto conflicts = co_await std::move(planning);
        if (!conflicts.empty()) {
            tracker.emit(OperationStatus::Cancelled);
            co_return answer_record(OperationResult::conflicts_found(std::move(conflicts), run.operation_id));
        }
    }
    // The file stopped in flight counts as not reached, like those after it.
    auto cancelled_from = [&](std::size_t i) {
        std::vector<std::string> rest;
        // With five files and a stop during index 2, the paths at 2, 3 and 4 are reported as not
        // reached.
        for (std::size_t j = i; j < run.batch.size(); ++j) rest.push_back(run.batch[j].path);
        tracker.emit(OperationStatus::Cancelled);
        return answer_record(cancelled_result(run.processed, std::move(run.failed), rest));
    };
    for (std::size_t i = 0; i < run.batch.size(); ++i) {
        const auto& file = run.batch[i];
        // Catches a stop between files; the comparison below catches one that interrupted a
        // transfer.
        if (watch.cancelled()) co_return cancelled_from(i);
        auto transferring = transfer_one(run, file);
        auto outcome = co_await std::move(transferring);
        if (!outcome && outcome.error() == net_ops::OPERATION_CANCELLED) co_return cancelled_from(i);
        if (!outcome) {
            run.failed.push_back({file.path, outcome.error()});
            // One failure does not end the batch. It does skip the progress step below, which a
            // file left uncopied by a skip still takes.
            continue;
        }
        if (outcome->copied) ++run.processed;
        if (outcome->new_file_id) run.new_ids.push_back(*outcome->new_file_id);
        tracker.step(file.name);
    }
    co_return batch_summary(tracker, run.processed, std::move(run.failed), run.unresolved, std::move(run.new_ids),
                            run.request.move);
}

// The sources whose counts change: the files' own and the destination's.
std::vector<std::int64_t> affected_by(const Services& s, const ShareFilesRequest& request) {
    std::vector<std::string> paths;
    if (const auto* local = request.destination.local()) paths.push_back(local->path);
    auto ids = affected_sources(*s.db, request.file_ids, paths);
    // The local path lookup cannot yield a share destination, so its source is added here, unless
    // one of the files already brought it in.
    if (const auto* network = std::get_if<Destination::Network>(&request.destination.kind))
        if (std::find(ids.begin(), ids.end(), network->source_id) == ids.end()) ids.push_back(network->source_id);
    return ids;
}

} // namespace

asio::awaitable<CommandOutput> share_files_to(CommandCall call, ShareFilesRequest request) {
    CO_TRY_ASSIGN(auto s, services_of(call));
    CO_TRY_ASSIGN(auto shares, share_services_of(call));
    // Both closures hold copies, so the request used for the counts stays intact while the body
    // works on its own.
    auto affected = [s, request] { return affected_by(s, request); };
    auto body = [s, shares, request]() {
        return share_files_body(FilesRun{s, shares, request, {}, {}, {}, {}, 0, {}});
    };
    auto running = run_share_operation(s, affected, body);
    co_return co_await std::move(running);
}

asio::awaitable<std::optional<CommandOutput>> share_files_route(CommandCall call, std::vector<std::int64_t> file_ids,
                                                                Destination destination, bool move) {
    CO_TRY_ASSIGN(auto s, services_of(call));
    // Returned before the other arguments are read, so a call without a share gets no argument
    // errors from this route.
    if (!involves_share(*s.db, file_ids, destination)) co_return std::nullopt;
    if (auto* network = std::get_if<Destination::Network>(&destination.kind))
        network->folder_path = share_folder_of(network->folder_path, network->source_id);
    ShareFilesRequest request{std::move(file_ids), std::move(destination), {}, false, move};
    CO_TRY_ASSIGN(request.answers, resolutions_arg(call));
    if (move) {
        CO_TRY_ASSIGN(auto confirmed, call.arg<std::optional<bool>>("crossSourceConfirmed"));
        // An absent flag counts as not confirmed. Copies do not read it at all.
        request.cross_source_confirmed = confirmed.value_or(false);
    }
    auto routing = share_files_to(std::move(call), std::move(request));
    co_return co_await std::move(routing);
}

asio::awaitable<ShareDeletions> delete_share_files(const ShareServices& services,
                                                   const std::vector<std::int64_t>& file_ids) {
    ShareDeletions result;
    // Grouped by source so that each share is resolved once: five files on two shares need two
    // connections' details, not five. The map orders by source id, so results may come back in a
    // different order from `file_ids`.
    std::map<std::int64_t, std::vector<files::FileInfo>> groups;
    for (auto id : file_ids) {
        auto row = files::get_file_info(services.db, id);
        // Files passed over here, including unreadable rows and archive entries, appear in neither
        // list of the result.
        if (!row || row->archive_id) continue;
        auto on_share = persistence::sources::is_network_source(services.db, row->source_id);
        if (!on_share || !*on_share) continue;
        groups[row->source_id].push_back(std::move(*row));
    }
    for (auto& [source_id, group] : groups) {
        auto resolving = net_ops::resolve_endpoint(services, source_id);
        auto share = co_await std::move(resolving);
        for (const auto& file : group) {
            // When a share cannot be resolved, its files each fail with that same error, and the
            // remaining shares are still tried.
            if (!share) {
                result.failed.push_back({file.path, share.error()});
                continue;
            }
            auto deleting = net_ops::delete_remote(*share, file.path);
            auto deleted = co_await std::move(deleting);
            if (!deleted) {
                result.failed.push_back({file.path, deleted.error()});
                continue;
            }
            // Only the share is changed here. The index rows are untouched, and these ids tell the
            // caller which ones lost their file. `names` is filled in the same order.
            result.deleted.push_back(file.id);
            result.names.push_back(file.name);
        }
    }
    co_return result;
}

// An unreadable row fails the command itself. Later refusals come back as a regular answer of type
// Error or Conflict, where Conflict carries the path from the rename outcome.
asio::awaitable<CommandOutput> rename_share_file(ShareServices services, std::int64_t file_id, std::string new_name) {
    using operations::types::RenameResult;
    auto file = files::get_file_info(services.db, file_id);
    if (!file) co_return std::unexpected("File not found: " + file.error());
    if (file->archive_id)
        co_return answer_record(RenameResult{RenameResult::Type::Error, "Cannot rename files inside archives", ""});
    auto renaming = net_ops::rename_entry(services, *file, new_name);
    auto renamed = co_await std::move(renaming);
    if (!renamed) co_return answer_record(RenameResult{RenameResult::Type::Error, renamed.error(), ""});
    if (renamed->kind == net_ops::RenameOutcome::Kind::AlreadyExists)
        co_return answer_record(RenameResult{RenameResult::Type::Conflict, renamed->path, ""});
    co_return answer_record(RenameResult{RenameResult::Type::Success, renamed->path, ""});
}

} // namespace quillmoor::commands::file_operations
