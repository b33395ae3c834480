// The folder routes of the file commands with a share at either end, the
// rename of a share folder, and outside files uploaded into a share.

#include <fmt/format.h>
#include <sys/stat.h>

#include "commands/file_operations/cancel_watch.hpp"
#include "commands/file_operations/catalogue_upkeep.hpp"
#include "commands/file_operations/delete_items.hpp"
#include "commands/file_operations/network_routes.hpp"
#include "commands/file_operations/outcomes.hpp"
#include "commands/file_operations/remote_root.hpp"
#include "operations/local/filename.hpp"
#include "operations/network_ops/folder_transfer.hpp"
#include "operations/network_ops/remote_calls.hpp"
#include "operations/network_ops/rows.hpp"
#include "operations/network_ops/staging.hpp"
#include "operations/network_ops/upload.hpp"
#include "operations/progress.hpp"
#include "persistence/files/operations.hpp"
#include "persistence/files/share_rows.hpp"
#include "persistence/files/sources.hpp"
#include "persistence/sources/sources.hpp"
#include "platform/sys_files.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"
#include "support/utf8.hpp"

namespace quillmoor::commands::file_operations {

namespace net_ops = operations::network_ops;
using operations::progress::ProgressTracker;
using operations::types::Destination;
using operations::types::OperationAction;
using operations::types::OperationStatus;
using operations::types::RenameResult;

namespace {

auto logger() { return support::log::get("quillmoor_lib::commands::file_operations"); }

// The destination as the conflict answer shows it: a local path stands bare, the others get a
// prefix, as in "network:/photos".
std::string destination_label(const Destination& destination) {
    if (const auto* local = destination.local()) return local->path;
    if (const auto* network = std::get_if<Destination::Network>(&destination.kind))
        return "network:" + network->folder_path;
    return "cloud:" + std::get<Destination::Cloud>(destination.kind).folder_path;
}

// For the log only. The {:?} format quotes and escapes the paths, so a line break in a name does
// not split the log line.
std::string destination_debug(const Destination& destination) {
    if (const auto* local = destination.local()) return fmt::format("Local {{ path: {:?} }}", local->path);
    if (const auto* network = std::get_if<Destination::Network>(&destination.kind))
        return fmt::format("Network {{ source_id: {}, folder_path: {:?} }}", network->source_id, network->folder_path);
    const auto& cloud = std::get<Destination::Cloud>(destination.kind);
    return fmt::format("Cloud {{ account_id: {:?}, folder_path: {:?} }}", cloud.account_id, cloud.folder_path);
}

// True for "", "/" and "//", since none holds a character other than a slash; false for "/a".
bool is_share_root(const std::string& path) { return path.find_first_not_of('/') == std::string::npos; }

// Turns the result of the transfer into the closing progress event and the command's answer. Each
// way out emits exactly one closing event, so the progress shown for the operation ends whatever
// happened.
CommandOutput folder_outcome(const Services& s, const FolderRequest& r, const ProgressTracker& tracker,
                             net_ops::Outcome<net_ops::FolderTransferOutcome> outcome, const std::string& name) {
    if (!outcome) {
        // A cancelled transfer comes back as an error with this fixed text. It is told apart here
        // so that the progress ends as Cancelled and not as Failed, though the answer is an error
        // record in both cases.
        if (outcome.error() == net_ops::OPERATION_CANCELLED) {
            tracker.emit(OperationStatus::Cancelled);
            return answer_record(OperationResult::error(outcome.error()));
        }
        tracker.emit(OperationStatus::Failed, std::nullopt, outcome.error());
        return answer_record(OperationResult::error(outcome.error()));
    }
    if (auto* done = std::get_if<net_ops::FolderDone>(&*outcome)) {
        // Only a folder that landed on the local disk is catalogued here, and from the place the
        // transfer reports, not from the destination in the request.
        if (r.destination.local()) insert_copied_folder_to_db(*s.db, done->placed_at);
        tracker.emit(OperationStatus::Completed);
        // Items left behind make the result partial, with the transferred files still counted.
        if (done->left_behind.empty()) return answer_record(OperationResult::success(done->files));
        return answer_record(OperationResult::partial(done->files, std::move(done->left_behind)));
    }
    if (std::holds_alternative<net_ops::FolderSkipped>(*outcome)) {
        tracker.emit(OperationStatus::Completed);
        return answer_record(OperationResult::success(0));
    }
    // What remains is a conflict. This run ends as Cancelled, and the answer carries a newly
    // generated id instead of the one the tracker used.
    tracker.emit(OperationStatus::Cancelled);
    bool can_replace = std::get<net_ops::FolderConflict>(*outcome).can_replace;
    return answer_record(unresolved_folder_conflict(r.answers_given, r.folder_path, destination_label(r.destination),
                                                    name, operations::progress::generate_operation_id(), can_replace));
}

asio::awaitable<CommandOutput> folder_network_route(Services s, ShareServices shares, FolderRequest r, bool move,
                                                    bool on_share) {
    logger()->info("folder transfer: source_id={} folder_path={:?} destination={}", r.source_id, r.folder_path,
                   destination_debug(r.destination));
    // Refused before the tracker exists, so no progress is shown for it. Copying the root is let
    // through.
    if (move && on_share && is_share_root(r.folder_path))
        co_return answer_record(OperationResult::error("Cannot move the root of a network source"));
    std::string name = net_ops::last_name(r.folder_path);
    auto operation_id = operations::progress::generate_operation_id();
    CancelWatch watch(shares.runtime->executor(), s.lock->registry(), operation_id);
    // The token goes into this coroutine's own copy of shares, which is handed to the transfer, so
    // cancelling reaches the calls made with it. The stop callback below asks the same watch
    // directly.
    shares.cancel = watch.token();
    // The files of a share folder are not counted beforehand, so the total starts at 0.
    std::uint64_t total = on_share ? 0 : net_ops::walk_count_files(r.folder_path);
    ProgressTracker tracker(*s.emitter, operation_id, move ? OperationAction::Move : OperationAction::Copy, total);
    tracker.emit(OperationStatus::InProgress);
    net_ops::FolderTransferRequest request;
    request.source_id = r.source_id;
    request.folder_path = r.folder_path;
    request.source_is_network = on_share;
    // A cloud folder is found by account, provider and folder id and not by its path, so the
    // transfer needs all three.
    if (r.is_cloud && !on_share) {
        auto info = persistence::files::get_cloud_source_info(*s.db, r.source_id);
        if (!info) co_return std::unexpected(info.error());
        if (!*info) co_return std::unexpected(std::string("Cloud source not found"));
        if (!r.cloud_folder_id) co_return std::unexpected(std::string("Missing cloud folder id"));
        request.cloud_account_id = (*info)->first;
        request.cloud_provider = (*info)->second;
        request.cloud_folder_id = r.cloud_folder_id;
    }
    request.tracker = &tracker;
    request.destination = r.destination;
    request.action = move ? net_ops::FolderAction::Move : net_ops::FolderAction::Copy;
    // Looked up under the same path that folder_outcome hands to the conflict record.
    request.choice = operations::types::answer_for(r.answers, r.folder_path);
    // These callbacks and request.tracker refer to locals of this coroutine. That holds because
    // the transfer is awaited here, before tracker and watch go; it must not be detached.
    auto on_file = [&tracker](const std::string& item) { tracker.step(item); };
    auto stop = [&watch] { return watch.cancelled(); };
    auto transferring = net_ops::transfer_folder(shares, std::move(request), on_file, stop);
    auto outcome = co_await std::move(transferring);
    co_return folder_outcome(s, r, tracker, std::move(outcome), name);
}

} // namespace

// Runs a folder copy or move when a share is at either end. An empty optional means that neither
// end is a share and the caller has to carry out the transfer another way; errors met before that
// is known are returned as the command's answer.
asio::awaitable<std::optional<CommandOutput>> share_folder_transfer(CommandCall call, FolderRequest r, bool move) {
    CO_TRY_ASSIGN(auto s, services_of(call));
    CO_TRY_ASSIGN(auto shares, share_services_of(call));
    auto on_share = persistence::sources::is_network_source(*s.db, r.source_id);
    if (!on_share) co_return CommandOutput(std::unexpected(on_share.error()));
    // Points into r, so the rewrite of the folder path below changes the request itself. It has to
    // happen before the lambdas take their copies of r.
    auto* network = std::get_if<Destination::Network>(&r.destination.kind);
    if (!*on_share && !network) co_return std::nullopt;
    if (network) network->folder_path = share_folder_of(network->folder_path, network->source_id);
    if (*on_share) r.folder_path = share_folder_of(r.folder_path, r.source_id);
    // Paths on the local side, whose sources affected_sources looks up. Between two shares the
    // list stays empty, and the ids added below cover both ends.
    std::vector<std::string> paths;
    if (const auto* local = r.destination.local())
        paths.push_back(local->path);
    else if (!*on_share)
        paths.push_back(r.folder_path);
    // The lambda takes the network source's id by value, since the pointer into r would not
    // outlive this coroutine's frame.
    auto affected = [s, r, paths, network_id = network ? std::optional(network->source_id) : std::nullopt] {
        auto ids = affected_sources(*s.db, {}, paths);
        // Adds the two ends without repeating an id. From share 4 to a folder in local source 2
        // the list is 2, 4; from share 4 to share 4 it is just 4.
        for (auto id : {std::optional(r.source_id), network_id})
            if (id && std::find(ids.begin(), ids.end(), *id) == ids.end()) ids.push_back(*id);
        return ids;
    };
    bool share_source = *on_share;
    // folder_network_route takes its arguments by value, so the coroutine owns copies and does not
    // depend on this lambda staying alive.
    auto body = [s, shares, r, move, share_source] { return folder_network_route(s, shares, r, move, share_source); };
    auto running = run_share_operation(s, affected, body);
    co_return co_await std::move(running);
}

// Renames a folder on the share first and moves its catalogue rows after, so a rename the share
// refuses leaves the rows as they were. Refusals and share errors are answered as a RenameResult;
// only a failed row update is returned as a command error.
asio::awaitable<CommandOutput> rename_share_folder(ShareServices shares, std::int64_t source_id,
                                                   std::string folder_path, std::string new_name) {
    auto error = [](std::string message) {
        return answer_record(RenameResult{RenameResult::Type::Error, message, ""});
    };
    // The share's root is refused as a local source's is, whatever the name.
    if (is_share_root(folder_path)) {
        auto source = persistence::files::get_source_summary(shares.db, source_id);
        if (!source) co_return error("Source not found: " + source.error());
        auto refusal = source_root_refusal(source->name, "rename");
        co_return answer_record(RenameResult{RenameResult::Type::SourceRoot, refusal.message, refusal.source_name});
    }
    // The name has to pass both checks: the general file name rules and those for names sent to a
    // share.
    if (auto valid = operations::local::validate_filename(new_name); !valid) co_return error(valid.error());
    if (!net_ops::is_safe_name(new_name)) co_return error(net_ops::unsafe_name_message(new_name));
    auto resolving = net_ops::resolve_endpoint(shares, source_id);
    auto share = co_await std::move(resolving);
    if (!share) co_return error(share.error());
    std::string new_path = net_ops::join_remote(net_ops::parent_of_remote(folder_path), new_name);
    // An unchanged name succeeds here. The look-up below would find the folder itself and report
    // its name as taken.
    if (new_path == folder_path) co_return answer_record(RenameResult{RenameResult::Type::Success, new_path, ""});
    auto looking = net_ops::stat_remote(*share, new_path);
    auto taken = co_await std::move(looking);
    // Three results are kept apart: an error means the share could not tell, a filled optional
    // that the name is taken, and an empty one that it is free. Only the last goes on to the
    // rename.
    if (!taken) co_return error(taken.error());
    if (*taken) co_return error(fmt::format("An item named \"{}\" already exists", new_name));
    auto renaming = net_ops::rename_remote(*share, folder_path, new_name, new_path);
    auto renamed = co_await std::move(renaming);
    if (!renamed) co_return error(renamed.error());
    // Covers the folder and what lies under it, since the rows below it hold paths that begin with
    // the old name.
    auto rows = persistence::files::move_share_subtree_rows(shares.db, source_id, folder_path, new_path);
    // By now the folder has its new name on the share, and the rename is not taken back.
    if (!rows) co_return std::unexpected("Failed to update database: " + rows.error().display());
    co_return answer_record(RenameResult{RenameResult::Type::Success, new_path, ""});
}

namespace {

struct ImportRun {
    // Counts files, including those inside uploaded folders, and not the dropped items.
    std::uint64_t processed = 0;
    std::vector<FailedFile> failed;
    // The last file was stopped in flight.
    bool stopped = false;
};

// The number of progress steps to expect: a folder counts the files found by walking it, anything
// else counts 1, even a path that cannot be read. A folder of 12 files and two single files give
// 14.
std::uint64_t import_total(const std::vector<std::string>& paths) {
    std::uint64_t total = 0;
    for (const auto& path : paths) {
        auto st = platform::sys::file_status(path, platform::sys::Follow::Links);
        total += st && S_ISDIR(st->st_mode) ? net_ops::walk_count_files(path) : 1;
    }
    return total;
}

// Uploads one dropped item and adds its result to run. A failure is noted there and does not end
// the import, so the caller goes on with the next path; only run.stopped tells it to stop.
asio::awaitable<void> import_one(const ShareServices& shares, const net_ops::NetworkEndpoint& share,
                                 const std::string& path, const std::string& folder, ProgressTracker& tracker,
                                 const net_ops::StopRequested& stop, ImportRun& run) {
    std::string name = std::filesystem::path(path).filename().string();
    if (!support::utf8::is_valid_utf8(name) || !net_ops::is_safe_name(name)) {
        // The path goes into the JSON answer, which has to be valid UTF-8, so bytes that are not
        // are replaced.
        run.failed.push_back({support::utf8::lossy_utf8(path), "Unsupported file name"});
        co_return;
    }
    std::string remote = net_ops::join_remote(folder, name);
    auto st = platform::sys::file_status(path, platform::sys::Follow::Links);
    if (st && S_ISDIR(st->st_mode)) {
        auto looking = net_ops::stat_remote(share, remote);
        auto existing = co_await std::move(looking);
        // The folder counts as new only when the look-up worked and found nothing. A failed
        // look-up is treated like an existing folder, so the upload is never told that it made a
        // folder which may have been there before.
        auto kind = existing && !*existing ? net_ops::TargetKind::CreatedNew : net_ops::TargetKind::Merging;
        auto on_file = [&tracker](const std::string& item) { tracker.step(item); };
        auto uploading = net_ops::upload_folder_to_network(shares, share, path, remote, on_file, kind, stop);
        auto uploaded = co_await std::move(uploading);
        if (!uploaded) {
            run.failed.push_back({path, uploaded.error()});
            co_return;
        }
        // A folder can add to both sides at once: 10 files uploaded and 2 skipped raise processed
        // by 10 and add 2 failures.
        run.processed += uploaded->files;
        run.failed.insert(run.failed.end(), uploaded->skipped.begin(), uploaded->skipped.end());
        co_return;
    }
    if (!st || !S_ISREG(st->st_mode)) {
        run.failed.push_back({path, "File not found"});
        co_return;
    }
    // A single file is stepped here, before its upload; files inside folders are stepped through
    // on_file.
    tracker.step(name);
    auto uploading = net_ops::upload_with_integrity(share, path, remote);
    auto entry = co_await std::move(uploading);
    // Not noted as a failure: import_body lists this file with those not reached, and it would
    // otherwise appear twice.
    if (!entry && entry.error() == net_ops::OPERATION_CANCELLED) {
        run.stopped = true;
        co_return;
    }
    if (!entry) {
        run.failed.push_back({path, entry.error()});
        co_return;
    }
    (void)net_ops::insert_network_file(shares.db, share.source_id, *entry);
    // The upload counts even if its catalogue row could not be written, since the result of the
    // insert is dropped.
    ++run.processed;
}

asio::awaitable<CommandOutput> import_body(Services s, ShareServices shares, std::int64_t source_id,
                                           std::string folder_path, std::vector<std::string> paths) {
    if (paths.empty()) co_return answer_record(OperationResult::success(0));
    auto resolving = net_ops::resolve_endpoint(shares, source_id);
    auto share = co_await std::move(resolving);
    // No progress has been announced yet, so a share that cannot be resolved needs no closing
    // event.
    if (!share) co_return std::unexpected(share.error());
    auto operation_id = operations::progress::generate_operation_id();
    CancelWatch watch(shares.runtime->executor(), s.lock->registry(), operation_id);
    // Set in both places because single files are uploaded with the endpoint alone, while folder
    // uploads are given the services as well.
    share->context.cancel = watch.token();
    shares.cancel = watch.token();
    ProgressTracker tracker(*s.emitter, operation_id, OperationAction::Copy, import_total(paths));
    tracker.emit(OperationStatus::InProgress);
    ImportRun run;
    // Named, since import_one keeps a reference to it while it runs.
    net_ops::StopRequested stop = [&watch] { return watch.cancelled(); };
    // An item that was not stopped goes on to the next round through continue. The lines after it
    // are reached only when the import was cancelled before this item or while its file was
    // uploading. With five paths and the third stopped in flight, i is 2 and paths 2 to 4 are
    // listed as cancelled.
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!watch.cancelled()) {
            auto importing = import_one(shares, *share, paths[i], folder_path, tracker, stop, run);
            co_await std::move(importing);
            if (!run.stopped) continue;
        }
        // A file stopped in flight counts as not reached, like those after it.
        std::vector<std::string> rest(paths.begin() + static_cast<std::ptrdiff_t>(i), paths.end());
        tracker.emit(OperationStatus::Cancelled);
        co_return answer_record(cancelled_result(run.processed, std::move(run.failed), rest));
    }
    if (run.failed.empty()) {
        tracker.emit(OperationStatus::Completed);
        co_return answer_record(OperationResult::success(run.processed));
    }
    // One uploaded file is enough for a partial result, which ends as Completed and lists the
    // failures.
    if (run.processed > 0) {
        tracker.emit(OperationStatus::Completed);
        co_return answer_record(OperationResult::partial(run.processed, std::move(run.failed)));
    }
    // Nothing was uploaded. A single failure gives its own text; three give "Failed to import 3
    // files: " followed by the first one's text.
    std::string message = run.failed.size() == 1 ? run.failed.front().error
                                                 : fmt::format("Failed to import {} files: {}", run.failed.size(),
                                                               run.failed.front().error);
    tracker.emit(OperationStatus::Failed, std::nullopt, message);
    co_return answer_record(OperationResult::error(message));
}

} // namespace

void register_share_imports(CommandRegistry& registry) {
    registry.add_catalogue("import_external_files_to_network", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto source_id, call.arg<std::int64_t>("sourceId"));
        CO_TRY_ASSIGN(auto folder_path, call.arg<std::string>("folderPath"));
        CO_TRY_ASSIGN(auto paths, call.arg<std::vector<std::string>>("sourcePaths"));
        CO_TRY_ASSIGN(auto s, services_of(call));
        CO_TRY_ASSIGN(auto shares, share_services_of(call));
        auto nothing = [] { return std::vector<std::int64_t>{}; };
        // The lambda holds copies and passes them on by value, so import_body keeps nothing that
        // refers to the call.
        auto body = [s, shares, source_id, folder_path, paths] {
            return import_body(s, shares, source_id, folder_path, paths);
        };
        auto running = run_share_operation(s, nothing, body);
        co_return co_await std::move(running);
    });
}

} // namespace quillmoor::commands::file_operations
