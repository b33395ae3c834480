/*
 * Copies or moves a whole folder when its source, its destination or both lie on a cloud drive.
 * cloud_folder_transfer collects the sources involved and packs the request into a Job, and route
 * picks one of four ways: disk to drive, drive to disk, within one account on the server, or
 * between accounts through a staging folder on disk. A move is a transfer followed by removal of
 * the source, except within one account, where the drive moves the folder itself. Once the content
 * has arrived, a source that cannot be fully removed is reported through `removal` in the result
 * and not as a failed transfer. Catalogue rows are changed after the disk or the drive.
 */
#include "commands/file_operations/cloud_folders.hpp"

#include <array>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "cloud/sync/change_batch.hpp"
#include "commands/file_operations/catalogue_upkeep.hpp"
#include "commands/file_operations/cloud_placement.hpp"
#include "commands/file_operations/cloud_run.hpp"
#include "commands/file_operations/delete_items.hpp"
#include "commands/file_operations/local_folder_dest.hpp"
#include "commands/file_operations/outcomes.hpp"
#include "operations/cloud/items.hpp"
#include "operations/cloud/lookups.hpp"
#include "operations/cloud/names.hpp"
#include "operations/cloud/server_copy.hpp"
#include "operations/folder/trees.hpp"
#include "operations/local/entries.hpp"
#include "operations/local/paths.hpp"
#include "persistence/db/database.hpp"
#include "persistence/files/sources.hpp"
#include "persistence/folders/folders.hpp"
#include "platform/private_temp.hpp"
#include "platform/sys_files.hpp"
#include "platform/sys_random.hpp"
#include "support/events.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"

namespace quillmoor::commands::file_operations {

namespace cloud = operations::cloud;
namespace folder = operations::folder;
namespace files = persistence::files;
namespace local = operations::local;
namespace fs = std::filesystem;
using operations::types::Destination;
using operations::types::OperationAction;
using operations::types::OperationStatus;
using operations::types::ResolutionChoice;
using K = LocalFolderDest::Kind;

namespace {

auto logger() { return support::log::get("quillmoor_lib::commands::file_operations"); }

std::string folder_name_of(const std::string& path) {
    // Trailing slashes go first, since "/photos/trip/" would otherwise end in an empty component;
    // the result is "trip". The size check keeps a lone "/" from being trimmed to nothing, and the
    // trimmed text serves as the name when no last component is found.
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    std::string name = local::last_component(trimmed);
    return name.empty() ? trimmed : name;
}

// A staging folder of its own in the private temporary folder, removed with
// everything in it when the handle goes.
class StagingFolder {
public:
    static std::expected<StagingFolder, std::string> create() {
        auto temp = platform::private_temp_dir();
        if (!temp) return std::unexpected("Failed to create temp folder: " + temp.error().message);
        // Eight random bytes become sixteen hex digits, which keeps the names of runs going on at
        // the same time apart.
        std::array<std::byte, 8> random{};
        if (auto filled = platform::sys::fill_random(random); !filled)
            return std::unexpected("Failed to create temp folder: " + filled.error().message);
        std::string name = "quillmoor_xaccount_";
        for (std::byte b : random) name += fmt::format("{:02x}", static_cast<unsigned>(b));
        std::string path = (*temp / name).string();
        if (auto made = platform::sys::make_private_directory(path); !made)
            return std::unexpected("Failed to create temp folder: " +
                                   std::error_code(made.error().errno_code, std::generic_category()).message());
        return StagingFolder(std::move(path));
    }
    // The moved-from path is cleared explicitly because a moved-from string may still hold its
    // text, and its destructor would then delete the folder the new handle owns.
    StagingFolder(StagingFolder&& other) noexcept : m_path(std::move(other.m_path)) { other.m_path.clear(); }
    StagingFolder& operator=(StagingFolder&&) = delete;
    ~StagingFolder() {
        // Runs on each way out of the function holding the handle, early returns included. An
        // empty path means the folder now belongs to another handle.
        if (!m_path.empty()) (void)platform::sys::remove_tree(m_path);
    }
    const std::string& path() const { return m_path; }

private:
    explicit StagingFolder(std::string path) : m_path(std::move(path)) {}
    std::string m_path;
};

// Removes the uploaded files and then the folders left empty, deepest
// first; what was not uploaded stays where it is.
std::optional<std::string> remove_placed(const std::string& root, const std::vector<std::string>& placed) {
    for (const auto& file : placed) (void)platform::sys::remove_file(file);
    // Folders are gathered first and removed afterwards, so the tree does not change under the
    // iterator. Links to folders are left out, and the iterator does not descend into them.
    std::vector<std::string> dirs;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error))
        if (it->is_directory(error) && !it->is_symlink(error)) dirs.push_back(it->path().string());
    // A folder's path is longer than its parent's, so sorting by length puts children first:
    // /a/b/c goes before /a/b. Folders that still hold something refuse the removal and stay.
    std::sort(dirs.begin(), dirs.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    for (const auto& dir : dirs) (void)platform::sys::remove_empty_directory(dir);
    // If the root itself can be removed, nothing was left behind and there is nothing to report.
    // Otherwise the entries still there are counted for the message.
    if (platform::sys::remove_empty_directory(root)) return std::nullopt;
    std::size_t left = 0;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error))
        if (!it->is_directory(error)) ++left;
    return fmt::format("{} item(s) were not uploaded (names the drive refuses, or special files) and stay in place",
                       left);
}

// The rows of a folder and of everything below it (an exact prefix).
void forget_subtree(const Services& s, std::int64_t source_id, const std::string& folder_path) {
    (void)persistence::folders::delete_folders_under_path(*s.db, source_id, folder_path);
    // The folder rows went with the call above. The rest is handed to the sync's own batch code as
    // a single deletion at the folder's path; if that fails, it is only logged, since the folder
    // itself has already gone.
    models::change_item::ChangeItem gone;
    gone.path = folder_path;
    gone.deleted = true;
    quillmoor::cloud::sync::SyncCounters counters;
    auto removed = quillmoor::cloud::sync::apply_change_batch(*s.db, *s.emitter, source_id, std::span(&gone, 1),
                                                              nullptr, counters);
    if (!removed)
        logger()->warn("move_folder_to: failed to clean up cloud files database entries: {}",
                       removed.error().display());
}

// What the four transfer ways share for one request. The references point into the frame of
// cloud_folder_transfer, so a Job must not outlive that call. `answer` is empty when the user has
// not decided about this folder, and route fills in `source` before a way that reads it is
// entered.
struct Job {
    CloudRun& run;
    const Services& s;
    const FolderRequest& r;
    bool move;
    std::string name;
    std::optional<ResolutionChoice> answer;
    std::optional<CloudAccount> source; // the source folder's drive, when it lies on one
};

// Ends a started run: the tracker gets the Failed status and the caller an error record with the
// same text. Failures found before run.start are answered without it.
CommandOutput failed(Job& job, const std::string& message) {
    job.run.tracker().emit(OperationStatus::Failed, std::nullopt, message);
    return answer_record(OperationResult::error(message));
}

// The folder on the drive to upload into, or the answer that ends the run.
asio::awaitable<std::expected<cloud::FolderDestination, CommandOutput>>
drive_folder(Job& job, const Destination::Cloud& dest, bool may_replace) {
    auto outcome = co_await cloud::resolve_cloud_folder_dest(job.run.runtime(), dest.account_id, cloud::folder_of(dest),
                                                             job.name, job.answer, dest.provider);
    // The outcome is one of four: an error text, a skip, a folder with content that needs a
    // decision, or the folder to use. The first three end the run, so the tracker gets a closing
    // status in each of them.
    if (auto* message = std::get_if<std::string>(&outcome)) co_return std::unexpected(failed(job, *message));
    if (std::holds_alternative<cloud::SkipFolder>(outcome)) {
        job.run.tracker().emit(OperationStatus::Completed);
        co_return std::unexpected(answer_record(OperationResult::success(0)));
    }
    if (std::holds_alternative<cloud::FolderNotEmpty>(outcome)) {
        job.run.tracker().emit(OperationStatus::Cancelled);
        // A move that comes from another drive counts as answered even when the request held no
        // answers. This changes only what unresolved_folder_conflict is told, not the folder
        // chosen.
        bool given = job.r.answers_given || (job.move && job.source);
        co_return std::unexpected(answer_record(unresolved_folder_conflict(
            given, job.r.folder_path, "cloud:" + dest.folder_path, job.name, job.run.operation_id(), may_replace)));
    }
    auto place = std::get<cloud::FolderDestination>(outcome);
    // The folder itself is one step, which is why callers add to the item count when they start
    // the run.
    job.run.tracker().step(job.name);
    co_return place;
}

// A folder copied onto a drive: what was passed over is named, and the
// rest of the folder is there.
OperationResult uploaded_folder_result(std::uint64_t items, const std::string& folder,
                                       const std::vector<std::string>& refused) {
    if (refused.empty()) return OperationResult::success(items);
    // Each refused item becomes an entry under the folder's path, with the reason as its text.
    std::vector<FailedFile> skipped;
    for (const auto& reason : refused) skipped.push_back({folder, reason});
    return OperationResult::partial(items, std::move(skipped));
}

asio::awaitable<CommandOutput> local_to_cloud(Job& job, const Destination::Cloud& dest) {
    auto st = local::status_of(job.r.folder_path);
    if (!st || !S_ISDIR(st->st_mode))
        co_return answer_record(OperationResult::error(fmt::format("Source folder not found: {}", job.r.folder_path)));
    auto total = folder::count_local_folder_items(job.r.folder_path);
    // One more than the items below, for the folder itself: 4 items make 5 steps, and `*uploaded +
    // 1` in the answer counts the same way.
    job.run.start(job.move ? OperationAction::Move : OperationAction::Copy, total + 1);
    auto place = co_await drive_folder(job, dest, true);
    if (!place) co_return std::move(place.error());
    std::vector<std::string> refused;
    // The upload notes in `placed` the local files that reached the drive and in `refused` the
    // reasons for those passed over. A move deletes by the first list, so an item that was not
    // uploaded keeps its copy on disk.
    std::vector<std::string> placed;
    folder::TreeControl control{job.run.stop_token(), &refused, &placed};
    auto uploaded = co_await folder::upload_folder_contents_recursive(job.run.runtime(), job.r.folder_path,
                                                                      dest.account_id, place->folder, dest.provider,
                                                                      place->created, job.run.tracker(), control);
    // Leaving here, before the removal, keeps the source folder whole when the upload fails or is
    // stopped.
    if (!uploaded) co_return failed(job, uploaded.error());
    std::optional<std::string> removal;
    if (job.move) {
        // Only what arrived is removed: names the drive refuses stay on disk.
        auto remove = [tree = job.r.folder_path, &placed] { return remove_placed(tree, placed); };
        removal = co_await job.run.runtime().run_blocking(std::move(remove));
        if (removal) logger()->warn("move_folder_to: failed to delete source folder: {}", *removal);
        // The rows follow the disk: gone, or only what stayed behind.
        auto upkeep = [&job, left = removal.has_value()] {
            // All rows of the folder are dropped first, and whatever stayed on disk is then
            // catalogued afresh. In the other order the new rows would be dropped as well. A
            // folder outside the local sources has no rows to drop.
            if (auto source = files::find_source_for_path(*job.s.db, job.r.folder_path))
                forget_subtree(job.s, *source, job.r.folder_path);
            if (left) insert_copied_folder_to_db(*job.s.db, job.r.folder_path);
        };
        co_await job.run.runtime().run_blocking(std::move(upkeep));
    }
    job.run.tracker().emit(OperationStatus::Completed);
    emit_cloud_files_changed(job.s, dest.account_id);
    if (job.move) co_return answer_record(folder_move_result(*uploaded + 1, job.r.folder_path, removal));
    co_return answer_record(uploaded_folder_result(*uploaded + 1, job.r.folder_path, refused));
}

asio::awaitable<CommandOutput> cloud_to_local(Job& job, const Destination::Local& dest) {
    const CloudAccount& from = *job.source;
    std::string target = local::join(dest.path, job.name);
    auto place = resolve_local_folder_dest(target, job.answer);
    // A skip and an open conflict are answered before run.start, so neither shows any progress,
    // and the conflict needs an operation id made for it.
    if (place.kind == K::Skip) co_return answer_record(OperationResult::success(0));
    if (place.kind == K::Unresolved)
        co_return answer_record(unresolved_folder_conflict(job.r.answers_given, job.r.folder_path, dest.path, job.name,
                                                           operations::progress::generate_operation_id(), true));
    CO_TRY_ASSIGN(auto total, co_await folder::count_cloud_folder_items(
                                  job.run.runtime(), from.account_id,
                                  cloud::ref_of_address(from.provider, *job.r.cloud_folder_id), from.provider));
    job.run.start(job.move ? OperationAction::Move : OperationAction::Copy, total + 1);
    // This has to be asked before create_directories, which would make the answer yes in every
    // case. It decides below whether a failed download may remove the folder.
    bool existed = local::status_of(place.path).has_value();
    std::error_code error;
    fs::create_directories(place.path, error);
    if (error) {
        job.run.tracker().emit(OperationStatus::Failed, std::nullopt, error.message());
        co_return answer_record(OperationResult::error("Failed to create local folder: " + error.message()));
    }
    job.run.tracker().step(job.name);
    std::vector<std::string> refused;
    folder::TreeControl control{job.run.stop_token(), &refused};
    auto downloaded = co_await folder::download_folder_contents_recursive(
        job.run.runtime(), from.account_id, cloud::ref_of_address(from.provider, *job.r.cloud_folder_id), place.path,
        from.provider, job.run.tracker(), control);
    if (!downloaded) {
        // Only a folder this run created is removed with its partial content. One that was there
        // before may hold the user's own files, so it stays, along with anything already
        // downloaded into it.
        if (!existed) (void)platform::sys::remove_tree(place.path);
        co_return failed(job, downloaded.error());
    }
    std::optional<std::string> removal;
    // Deleting the drive folder would take the refused items with it, so a single refusal keeps
    // the whole source. The move then reports what arrived together with the reason in `removal`.
    if (job.move && !refused.empty()) {
        // Items that could not be written here stay on the drive with their folder.
        removal = fmt::format("{} item(s) could not be written locally: {}", refused.size(), refused.front());
    } else if (job.move) {
        auto deleted =
            co_await cloud::delete_file(job.run.runtime(), from.account_id,
                                        cloud::ref_of_address(from.provider, *job.r.cloud_folder_id), from.provider);
        if (deleted) {
            // The rows go only once the drive has confirmed the deletion; after a failed one the
            // folder is still there and keeps them.
            auto forget = [&job, &from] { forget_subtree(job.s, from.source_id, job.r.folder_path); };
            co_await job.run.runtime().run_blocking(std::move(forget));
        } else {
            logger()->warn("move_folder_to: failed to delete cloud source folder: {}", deleted.error());
            removal = deleted.error();
        }
    }
    job.run.tracker().emit(OperationStatus::Completed);
    if (job.move) emit_cloud_files_changed(job.s, from.account_id);
    // The rows are built from place.path, the folder really written to, which need not be the
    // `target` that was asked for.
    auto index = [&job, path = place.path] { insert_copied_folder_to_db(*job.s.db, path); };
    co_await job.run.runtime().run_blocking(std::move(index));
    if (job.move) co_return answer_record(folder_move_result(*downloaded + 1, job.r.folder_path, removal));
    // A copy with refused items is partial: the folder and the items that were written count, and
    // each refusal is listed under the source folder's path.
    if (!refused.empty()) {
        std::vector<FailedFile> skipped;
        for (const auto& reason : refused) skipped.push_back({job.r.folder_path, reason});
        co_return answer_record(OperationResult::partial(*downloaded + 1, std::move(skipped)));
    }
    co_return answer_record(OperationResult::success(*downloaded + 1));
}

// Lets the drive move or copy the folder itself, so no content passes through this machine and no
// progress run is started. Account and provider of source and destination are equal here, as route
// has checked. The whole folder counts as one item in the answer, however much it holds.
asio::awaitable<CommandOutput> within_account(Job& job, const Destination::Cloud& dest) {
    const CloudAccount& from = *job.source;
    std::optional<std::string> new_name;
    CO_TRY_ASSIGN(bool taken, co_await cloud::folder_exists_in_folder(job.run.runtime(), dest.account_id,
                                                                      cloud::folder_of(dest), job.name, dest.provider));
    // A taken name allows only Skip and Keep both. Replace is refused with a message, and without
    // an answer the conflict goes back with its last argument false, where the disk ways pass
    // true. What falls through to the search for a free name is therefore Keep both.
    if (taken) {
        if (job.answer == ResolutionChoice::Replace)
            co_return answer_record(OperationResult::error(fmt::format(
                "Cannot replace folder '{}': merging into an existing folder is not supported for a {} within the same "
                "cloud account. Choose Keep both, or {} the folder's contents instead.",
                job.name, job.move ? "move" : "copy", job.move ? "move" : "copy")));
        if (job.answer == ResolutionChoice::Skip) co_return answer_record(OperationResult::success(0));
        if (!job.answer)
            co_return answer_record(unresolved_folder_conflict(job.r.answers_given, job.r.folder_path,
                                                               "cloud:" + dest.folder_path, job.name,
                                                               operations::progress::generate_operation_id(), false));
        CO_TRY_ASSIGN(new_name,
                      co_await cloud::unique_keep_both_folder_name(job.run.runtime(), dest.account_id,
                                                                   cloud::folder_of(dest), job.name, dest.provider));
    }
    // Dropbox names the copy from the reference's last segment: give the name.
    std::string name = new_name.value_or(job.name);
    if (job.move) {
        auto moved = co_await cloud::move_file(job.run.runtime(), from.account_id,
                                               cloud::ref_of_address(from.provider, *job.r.cloud_folder_id),
                                               cloud::folder_of(dest), name, from.provider);
        if (!moved) co_return answer_record(OperationResult::error(moved.error()));
        // The folder rows under the old path go only after the drive has moved the folder; a
        // failed move returned above with the rows untouched.
        auto forget = [&job, &from] {
            (void)persistence::folders::delete_folders_under_path(*job.s.db, from.source_id, job.r.folder_path);
        };
        co_await job.run.runtime().run_blocking(std::move(forget));
    } else {
        auto copied = co_await cloud::copy_file(job.run.runtime(), from.account_id,
                                                cloud::ref_of_address(from.provider, *job.r.cloud_folder_id),
                                                cloud::folder_of(dest), name, from.provider);
        if (!copied) co_return answer_record(OperationResult::error(copied.error()));
    }
    emit_cloud_files_changed(job.s, from.account_id);
    co_return answer_record(OperationResult::success(1));
}

// Downloads the folder into staging and uploads it from there, since the two accounts share no
// server-side copy here. The source on the first drive is deleted only after both passes, and only
// if neither refused an item. The staging folder disappears with its handle on every return.
asio::awaitable<CommandOutput> between_accounts(Job& job, const Destination::Cloud& dest) {
    const CloudAccount& from = *job.source;
    CO_TRY_ASSIGN(auto staging, StagingFolder::create());
    CO_TRY_ASSIGN(auto total, co_await folder::count_cloud_folder_items(
                                  job.run.runtime(), from.account_id,
                                  cloud::ref_of_address(from.provider, *job.r.cloud_folder_id), from.provider));
    // Each item counts twice, once coming down and once going up: 10 items give 2 * 10 + 2 = 22
    // steps.
    job.run.start(job.move ? OperationAction::Move : OperationAction::Copy, 2 * total + 2);
    std::vector<std::string> refused;
    folder::TreeControl control{job.run.stop_token(), &refused};
    auto downloaded = co_await folder::download_folder_contents_recursive(
        job.run.runtime(), from.account_id, cloud::ref_of_address(from.provider, *job.r.cloud_folder_id),
        staging.path(), from.provider, job.run.tracker(), control);
    if (!downloaded) co_return failed(job, downloaded.error());
    // The destination folder is settled only after the download has succeeded, so a failed
    // download leaves nothing on the second drive. For a move, the last argument tells the
    // conflict answer that Replace is not on offer.
    auto place = co_await drive_folder(job, dest, !job.move);
    if (!place) co_return std::move(place.error());
    // The same `refused` list serves both passes, so an item lost on the way down blocks the
    // deletion just like one lost on the way up. No list of placed files is needed, because
    // staging is removed as a whole.
    folder::TreeControl upload_control{job.run.stop_token(), &refused};
    auto uploaded = co_await folder::upload_folder_contents_recursive(
        job.run.runtime(), staging.path(), dest.account_id, place->folder, dest.provider, place->created,
        job.run.tracker(), upload_control);
    if (!uploaded) co_return failed(job, uploaded.error());
    std::optional<std::string> removal;
    if (job.move && !refused.empty()) {
        removal = fmt::format("{} item(s) could not be transferred: {}", refused.size(), refused.front());
    } else if (job.move) {
        auto deleted =
            co_await cloud::delete_file(job.run.runtime(), from.account_id,
                                        cloud::ref_of_address(from.provider, *job.r.cloud_folder_id), from.provider);
        if (deleted) {
            auto forget = [&job, &from] {
                (void)persistence::folders::delete_folders_under_path(*job.s.db, from.source_id, job.r.folder_path);
            };
            co_await job.run.runtime().run_blocking(std::move(forget));
        } else {
            logger()->warn("Cross-account move: source deletion failed: {}", deleted.error());
            // The folder has arrived at its destination, so this is reported with the result and
            // does not turn the move into a failure.
            removal = deleted.error();
        }
    }
    job.run.tracker().emit(OperationStatus::Completed);
    // Both accounts are announced, for a copy as well as for a move.
    emit_cloud_files_changed(job.s, dest.account_id);
    emit_cloud_files_changed(job.s, from.account_id);
    if (job.move) co_return answer_record(folder_move_result(*uploaded + 1, job.r.folder_path, removal));
    co_return answer_record(uploaded_folder_result(*uploaded + 1, job.r.folder_path, refused));
}

asio::awaitable<CommandOutput> route(Job& job) {
    // Moving a folder removes it from its place, so a local folder that source_root_refusal_for
    // objects to is turned away before anything is transferred. Copies and cloud folders skip this
    // check.
    if (job.move && !job.r.is_cloud) {
        if (auto refusal = source_root_refusal_for(*job.s.db, job.r.folder_path, "move"))
            co_return answer_record(OperationResult::error(refusal->message));
    }
    if (job.r.is_cloud) {
        // The ways that start on a drive dereference cloud_folder_id and job.source without asking
        // again; this block is what guarantees both.
        if (!job.r.cloud_folder_id)
            co_return CommandOutput(std::unexpected("Cloud folder ID required for cloud folder operations"));
        auto info = files::get_cloud_source_info(*job.s.db, job.r.source_id);
        if (!info) co_return CommandOutput(std::unexpected(info.error()));
        if (!*info) co_return CommandOutput(std::unexpected("Cloud source not found"));
        job.source = CloudAccount{job.r.source_id, (*info)->first, (*info)->second};
    }
    // A local destination implies a cloud source, because is_cloud_folder_route rejects requests
    // with neither end on a drive. It also rejects network destinations, so std::get below finds
    // the Cloud alternative; a caller that skips that check would make it throw.
    if (const auto* dest = job.r.destination.local()) co_return co_await cloud_to_local(job, *dest);
    const auto& dest = std::get<Destination::Cloud>(job.r.destination.kind);
    if (!job.source) co_return co_await local_to_cloud(job, dest);
    // Both account id and provider must match; the same id under another provider is treated as a
    // different account.
    if (job.source->account_id == dest.account_id && job.source->provider == dest.provider)
        co_return co_await within_account(job, dest);
    co_return co_await between_accounts(job, dest);
}

} // namespace

// True when at least one end is on a drive and neither is on a network share. Local to local gives
// false, and so does cloud to share.
bool is_cloud_folder_route(const persistence::store::Database& db, const FolderRequest& request) {
    if (std::holds_alternative<Destination::Network>(request.destination.kind)) return false;
    if (source_type_of(db, request.source_id) == "network") return false;
    return request.is_cloud || std::holds_alternative<Destination::Cloud>(request.destination.kind);
}

asio::awaitable<CommandOutput> cloud_folder_transfer(CommandCall call, FolderRequest request, bool move) {
    CO_TRY_ASSIGN(auto s, services_of(call));
    // The ids of the sources the operation touches, the folder's own first. The destination's is
    // added only when it is known and differs: a copy from source 3 into source 7 gives 3 and 7,
    // one that stays in source 3 just 3.
    std::vector<std::int64_t> sources{request.source_id};
    if (const auto* dest = std::get_if<Destination::Cloud>(&request.destination.kind)) {
        if (auto id = files::get_source_id_for_cloud_account(*s.db, dest->account_id, dest->provider);
            id && *id != request.source_id)
            sources.push_back(*id);
    } else if (const auto* dest = request.destination.local()) {
        if (auto id = files::find_source_for_path(*s.db, dest->path); id && *id != request.source_id)
            sources.push_back(*id);
    }
    // Everything is captured by reference, which holds because this frame waits for the run to
    // end. The answer is looked up under folder_path exactly as requested, while the name is taken
    // from the path without trailing slashes.
    auto body = [&](CloudRun& run) -> asio::awaitable<CommandOutput> {
        Job job{run,
                s,
                request,
                move,
                folder_name_of(request.folder_path),
                operations::types::answer_for(request.answers, request.folder_path),
                std::nullopt};
        co_return co_await route(job);
    };
    co_return co_await run_cloud_operation(call.runtime(), s, std::move(sources), body);
}

} // namespace quillmoor::commands::file_operations
