/*
 * Copies or moves a folder between local disk, network share and cloud drive, with transfer_folder
 * choosing the route. A move within one share runs on the share itself and the catalogue rows
 * follow it. The other routes first obtain a local tree, either the local source in place or a
 * download held in staging, and then place it according to the kind of destination. Items that
 * could not be carried across travel along in a left-behind list, which after a move decides
 * whether the source may go as a whole. A conflict or a skip returns before the source is touched.
 */
#include "operations/network_ops/folder_transfer.hpp"

#include <fmt/format.h>

#include "operations/cloud/items.hpp"
#include "operations/cloud/names.hpp"
#include "operations/conflict.hpp"
#include "operations/folder/trees.hpp"
#include "operations/local/paths.hpp"
#include "operations/local/tree_copy.hpp"
#include "operations/network_ops/log.hpp"
#include "operations/network_ops/remote_calls.hpp"
#include "operations/network_ops/rows.hpp"
#include "operations/network_ops/staging.hpp"
#include "persistence/files/share_rows.hpp"
#include "persistence/folders/file_deletions.hpp"
#include "persistence/folders/folders.hpp"
#include "platform/sys_files.hpp"

namespace quillmoor::operations::network_ops {

namespace fs = std::filesystem;
using types::Destination;
using types::ResolutionChoice;

namespace {

// Callers dereference these pointers and optionals right after this check, so a new cloud field
// they come to rely on belongs in this condition too.
bool cloud_ready(const ShareServices& services, const FolderTransferRequest& request) {
    return services.runtime && request.tracker && request.cloud_account_id && request.cloud_provider &&
           request.cloud_folder_id;
}

// The reasons arrive without a path of their own, so each is filed under the whole folder: two
// reasons for "a/b" give two entries that both name "a/b". An empty input gives an empty list,
// which later counts as a complete transfer.
std::vector<types::FailedFile> refusals(const std::string& folder, const std::vector<std::string>& refused) {
    std::vector<types::FailedFile> failed;
    for (const auto& reason : refused) failed.push_back({folder, reason});
    return failed;
}

// Whether `path` is `folder` or lies below it, compared byte for byte.
bool within(std::string_view path, std::string_view folder) {
    // The slash test keeps siblings with a common prefix apart. With folder "a/b", the path
    // "a/b/c" has '/' at index 3 and is inside, while "a/bc" has 'c' there and is not. The size
    // test must come before the index.
    return path == folder || (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

// The rows of a moved subtree rebuilt from what the share lists under its new
// path, after the rewrite in place failed: nothing is left half-rewritten.
asio::awaitable<std::uint64_t> reindex_subtree(const ShareServices& services, const NetworkEndpoint& share,
                                               std::string old_path, std::string new_path) {
    (void)delete_folder_rows(services.db, share.source_id, old_path);
    (void)persistence::folders::delete_folders_under_path(services.db, share.source_id, old_path);
    // Counts the file rows written, not the files seen, and becomes the file count reported for
    // the move.
    std::uint64_t files = 0;
    // The top folder gets its row here because the loop adds rows just for what it finds inside a
    // listing.
    insert_network_folder(services.db, share.source_id, new_path);
    std::vector<std::string> stack{new_path};
    while (!stack.empty()) {
        std::string folder = std::move(stack.back());
        stack.pop_back();
        auto listing = list_remote(share, folder);
        auto entries = co_await std::move(listing);
        if (!entries) {
            // The move on the share has already happened, so an unreadable folder costs its own
            // contents their rows but does not stop the rebuild of the rest.
            logger()->warn("could not list {} to rebuild its rows: {}", folder, entries.error());
            continue;
        }
        for (const auto& entry : *entries) {
            if (!is_safe_name(entry.name)) continue;
            if (entry.is_dir) {
                insert_network_folder(services.db, share.source_id, entry.path);
                stack.push_back(entry.path);
            } else if (insert_network_file(services.db, share.source_id, entry)) {
                ++files;
            }
        }
    }
    co_return files;
}

// Moves the folder with one call to the share, without staging, and then lets the rows follow.
// Since the source path ceases to exist through the move itself, transfer_folder returns this
// result directly and does not go on to remove_source.
asio::awaitable<Outcome<FolderTransferOutcome>> move_inside_share(const ShareServices& services,
                                                                  const FolderTransferRequest& request,
                                                                  const Destination::Network& destination,
                                                                  const std::string& name) {
    auto resolving = resolve_endpoint(services, request.source_id);
    CO_TRY_ASSIGN(auto share, co_await std::move(resolving));
    std::string target = join_remote(destination.folder_path, name);
    // Checked before the lookup below, which would otherwise find the source itself and report a
    // conflict. Moving "docs" into the folder that already holds it gives a target equal to the
    // source and is refused here as well.
    if (within(target, request.folder_path)) co_return std::unexpected(std::string("Cannot move a folder into itself"));
    auto looking = stat_remote(share, target);
    CO_TRY_ASSIGN(auto existing, co_await std::move(looking));
    if (existing) {
        // The flag is false here and true in the other routes: this is the route that refuses
        // Replace, a few lines further down.
        if (!request.choice) co_return FolderConflict{false};
        if (*request.choice == ResolutionChoice::Skip) co_return FolderSkipped{};
        if (*request.choice == ResolutionChoice::Replace)
            co_return std::unexpected(fmt::format(
                "Cannot replace folder '{}': merging into an existing folder is not supported for a move within the "
                "same network source. Choose Keep both, or move the folder's contents instead.",
                name));
        // Keep both is what remains once Skip and Replace have returned. The target is rebuilt
        // from the free name, and the rows must use that same path.
        auto naming = unique_network_folder_name(share, destination.folder_path, name);
        CO_TRY_ASSIGN(auto free_name, co_await std::move(naming));
        target = join_remote(destination.folder_path, free_name);
    }
    // The share is changed before the catalogue, so a failed move returns with the rows still
    // describing where the folder really is.
    auto moving = move_remote(share, "move_folder", request.folder_path, target);
    CO_TRY_VOID(co_await std::move(moving));
    auto rewritten =
        persistence::files::move_share_subtree_rows(services.db, share.source_id, request.folder_path, target);
    if (rewritten) co_return FolderDone{static_cast<std::uint64_t>(*rewritten), target, {}};
    logger()->warn("rows of {} could not follow its move to {} ({}); rebuilding them from the share",
                   request.folder_path, target, rewritten.error().display());
    // The folder is already at its new path, so a failed row rewrite is answered with a rebuild
    // and the move still counts as done.
    auto rebuilding = reindex_subtree(services, share, request.folder_path, target);
    auto files = co_await std::move(rebuilding);
    co_return FolderDone{files, target, {}};
}

// The local tree that feeds the destination, with the staging that holds it.
struct LocalTree {
    fs::path path;
    // Empty when `path` is the user's own folder. into_local relies on this to know whether it may
    // rename the tree away, and into_share to know whose list of placed files to keep.
    std::optional<StagingFolder> staging;
    // For a local source this starts out empty, as nothing was downloaded.
    DownloadReport download;
};

// Yields the tree in one of three ways: a local folder is used where it lies, a drive folder is
// downloaded to staging, and a share folder is walked and downloaded to staging. A source that is
// not on a share counts as a drive folder as soon as cloud_folder_id is set.
asio::awaitable<Outcome<LocalTree>> source_tree(const ShareServices& services, const FolderTransferRequest& request,
                                                const std::string& name, const FileProgress& on_file,
                                                const StopRequested& stop) {
    if (!request.source_is_network && !request.cloud_folder_id)
        co_return LocalTree{request.folder_path, std::nullopt, {}};
    if (!request.source_is_network) {
        if (!cloud_ready(services, request)) co_return std::unexpected(std::string("Cloud source not found"));
        CO_TRY_ASSIGN(auto staging, StagingFolder::create(fmt::format("quillmoor_netfolder_{}_", request.source_id)));
        fs::path tree = staging.path() / "tree" / name;
        if (auto made = platform::sys::make_directories(tree.string()); !made)
            co_return std::unexpected("Failed to create staging folder: " + made.error().message);
        // Filled during the download through the pointer in TreeControl, so it has to live in this
        // frame until the await below is over.
        std::vector<std::string> refused;
        auto downloading = folder::download_folder_contents_recursive(
            *services.runtime, *request.cloud_account_id,
            cloud::ref_of_address(*request.cloud_provider, *request.cloud_folder_id), tree.string(),
            *request.cloud_provider, *request.tracker, folder::TreeControl{{}, &refused});
        CO_TRY_ASSIGN(auto count, co_await std::move(downloading));
        // The staging moves into the result together with the path, so that the directory's owner
        // stays with the tree while it is being placed.
        co_return LocalTree{tree, std::move(staging),
                            DownloadReport{count, {}, refusals(request.folder_path, refused)}};
    }
    // The share is resolved before staging is created, so an unknown source fails without a
    // directory having been made.
    auto resolving = resolve_endpoint(services, request.source_id);
    CO_TRY_ASSIGN(auto share, co_await std::move(resolving));
    CO_TRY_ASSIGN(auto staging, StagingFolder::create(fmt::format("quillmoor_netfolder_{}_", request.source_id)));
    // Files are fetched into "downloads" and moved into "tree" once fetched, which keeps a partial
    // download out of what gets placed. Just this directory is made here; download_network_folder
    // makes the tree root itself.
    fs::path downloads = staging.path() / "downloads";
    fs::path tree = staging.path() / "tree" / name;
    if (auto made = platform::sys::make_directories(downloads.string()); !made)
        co_return std::unexpected("Failed to create staging folder: " + made.error().message);
    auto walking = download_network_folder(share, request.folder_path, tree, downloads, on_file, stop);
    CO_TRY_ASSIGN(auto report, co_await std::move(walking));
    co_return LocalTree{tree, std::move(staging), std::move(report)};
}

// Places the tree by renaming it as a whole where that is possible and by merging it file by file
// otherwise. Replace therefore means merging into the existing folder, not removing it first.
asio::awaitable<Outcome<FolderTransferOutcome>> into_local(const FolderTransferRequest& request, LocalTree& tree,
                                                           const Destination::Local& destination,
                                                           const std::string& name) {
    std::string target = local::join(destination.path, name);
    // True while nothing stands at the target. Keep both sets it again after choosing a new name;
    // Replace leaves it false, which rules out the rename below.
    bool fresh = !platform::sys::entry_exists(target);
    if (!fresh) {
        if (!request.choice) co_return FolderConflict{true};
        if (*request.choice == ResolutionChoice::Skip) co_return FolderSkipped{};
        if (*request.choice == ResolutionChoice::KeepBoth) {
            target = conflict::generate_keep_both_folder_name(target);
            fresh = true;
        }
    }
    // Counted before placement, because a successful rename takes the tree away from this path and
    // a later count would find nothing there.
    std::uint64_t count = walk_count_files(tree.path);
    bool placed = false;
    // A tree without staging is the user's source folder, which a copy must leave in place, so it
    // goes straight to the merge. For a move, remove_source takes it away afterwards.
    if (fresh && tree.staging) {
        // A rename needs an existing parent directory.
        if (auto made = platform::sys::make_directories(destination.path); !made)
            co_return std::unexpected("Failed to create folder: " + made.error().message);
        // A failed rename, for instance because staging lies on another file system, is not an
        // error; it just leads to the merge.
        placed =
            platform::sys::rename_entry(tree.path.string(), target, platform::sys::RenameMode::NoReplace).has_value();
    }
    if (!placed) {
        auto merged = local::merge_dir_recursive(tree.path.string(), target);
        if (!merged) co_return std::unexpected(merged.error());
    }
    co_return FolderDone{count, target, tree.download.left_behind};
}

// Uploads the tree to a share. Both halves of the journey can leave items behind, so the result
// joins what the download could not take with what the upload skipped.
asio::awaitable<Outcome<FolderTransferOutcome>> into_share(const ShareServices& services,
                                                           const FolderTransferRequest& request, LocalTree& tree,
                                                           const Destination::Network& destination,
                                                           const std::string& name, const FileProgress& on_file,
                                                           const StopRequested& stop) {
    auto resolving = resolve_endpoint(services, destination.source_id);
    CO_TRY_ASSIGN(auto share, co_await std::move(resolving));
    std::string target = join_remote(destination.folder_path, name);
    // Paths are comparable just within one share, hence the test on the source id. Copying "docs"
    // into "docs/old" gives the target "docs/old/docs", which lies inside the source and is
    // refused.
    if (request.source_is_network && share.source_id == request.source_id && within(target, request.folder_path))
        co_return std::unexpected(std::string(request.action == FolderAction::Move
                                                  ? "Cannot move a folder into itself"
                                                  : "Cannot copy a folder into itself"));
    auto looking = stat_remote(share, target);
    CO_TRY_ASSIGN(auto existing, co_await std::move(looking));
    // Tells the upload whether it writes into a folder that was there before. Keep both stays
    // CreatedNew, since its target is a name found to be free.
    TargetKind kind = TargetKind::CreatedNew;
    if (existing) {
        if (!request.choice) co_return FolderConflict{true};
        if (*request.choice == ResolutionChoice::Skip) co_return FolderSkipped{};
        if (*request.choice == ResolutionChoice::Replace) {
            kind = TargetKind::Merging;
        } else {
            auto naming = unique_network_folder_name(share, destination.folder_path, name);
            CO_TRY_ASSIGN(auto free_name, co_await std::move(naming));
            target = join_remote(destination.folder_path, free_name);
        }
    }
    auto uploading = upload_folder_to_network(services, share, tree.path, target, on_file, kind, stop);
    CO_TRY_ASSIGN(auto report, co_await std::move(uploading));
    auto left = tree.download.left_behind;
    left.insert(left.end(), report.skipped.begin(), report.skipped.end());
    // A local source had no download to fill this list, so it is taken from the upload. If
    // something was skipped, remove_source deletes these paths one by one instead of the whole
    // folder.
    if (!tree.staging) tree.download.placed = report.placed;
    co_return FolderDone{report.files, target, std::move(left)};
}

// Uploads the tree to a drive. The user's choice is handed to the resolver, which settles the
// target folder, so Replace and Keep both need no branch here.
asio::awaitable<Outcome<FolderTransferOutcome>> into_cloud(const ShareServices& services,
                                                           const FolderTransferRequest& request, LocalTree& tree,
                                                           const Destination::Cloud& destination,
                                                           const std::string& name) {
    // cloud_ready would ask too much: it also wants the source's account, provider and folder,
    // which a local or share source need not have. Those of the target come from `destination`.
    if (!services.runtime || !request.tracker) co_return std::unexpected(std::string("Cloud source not found"));
    auto resolving =
        cloud::resolve_cloud_folder_dest(*services.runtime, destination.account_id, cloud::folder_of(destination), name,
                                         request.choice, destination.provider);
    auto place = co_await std::move(resolving);
    // The resolver answers with one of several alternatives. Error, skip and conflict are dealt
    // with first, so that the std::get below finds a folder; on another alternative it would
    // throw.
    if (auto* failure = std::get_if<std::string>(&place)) co_return std::unexpected(*failure);
    if (std::holds_alternative<cloud::SkipFolder>(place)) co_return FolderSkipped{};
    if (std::holds_alternative<cloud::FolderNotEmpty>(place)) co_return FolderConflict{true};
    const auto& target = std::get<cloud::FolderDestination>(place);
    std::vector<std::string> refused;
    auto uploading = folder::upload_folder_contents_recursive(
        *services.runtime, tree.path.string(), destination.account_id, target.folder, destination.provider,
        target.created, *request.tracker, folder::TreeControl{{}, &refused});
    CO_TRY_ASSIGN(auto count, co_await std::move(uploading));
    auto left = tree.download.left_behind;
    // Refused uploads are filed under the source folder's path, and a single one is enough to keep
    // remove_source from deleting that folder as a whole.
    auto more = refusals(request.folder_path, refused);
    left.insert(left.end(), more.begin(), more.end());
    co_return FolderDone{count, target.folder.path, std::move(left)};
}

// After a complete placement the source goes; when items were left behind,
// only what was placed goes, so nothing that did not arrive is lost.
asio::awaitable<Outcome<void>> remove_source(const ShareServices& services, const FolderTransferRequest& request,
                                             const LocalTree& tree, const FolderDone& done) {
    if (!request.source_is_network && request.cloud_folder_id) {
        // A drive folder goes only as a whole, and only when all of it arrived.
        if (!done.left_behind.empty() || !cloud_ready(services, request)) co_return Outcome<void>{};
        auto deleting = cloud::delete_file(*services.runtime, *request.cloud_account_id,
                                           cloud::ref_of_address(*request.cloud_provider, *request.cloud_folder_id),
                                           *request.cloud_provider);
        co_return co_await std::move(deleting);
    }
    if (request.source_is_network) {
        auto resolving = resolve_endpoint(services, request.source_id);
        CO_TRY_ASSIGN(auto share, co_await std::move(resolving));
        if (done.left_behind.empty()) {
            auto deleting = delete_network_folder(services, share, request.folder_path);
            co_return co_await std::move(deleting);
        }
        for (const auto& path : tree.download.placed) {
            auto deleting = delete_remote(share, path);
            CO_TRY_VOID(co_await std::move(deleting));
            delete_index_row_by_path(services.db, share.source_id, path);
        }
        co_return Outcome<void>{};
    }
    if (done.left_behind.empty()) {
        // The files go before their rows, so a failed removal returns with the catalogue still
        // listing the folder.
        auto removed = platform::sys::remove_tree(request.folder_path);
        if (!removed) co_return std::unexpected("Failed to remove source folder: " + removed.error().message);
        (void)persistence::folders::delete_files_under_path(services.db, request.source_id, request.folder_path);
        (void)persistence::folders::delete_folders_under_path(services.db, request.source_id, request.folder_path);
        co_return Outcome<void>{};
    }
    // Folders and left-behind files stay. into_cloud does not fill this list for a local source,
    // so refusals on the way to a drive leave that source whole. Each file's row goes right after
    // the file, which keeps the two in step if a later removal fails.
    for (const auto& path : tree.download.placed) {
        auto removed = platform::sys::remove_file(path);
        if (!removed) co_return std::unexpected("Failed to remove source file: " + removed.error().message);
        delete_index_row_by_path(services.db, request.source_id, path);
    }
    co_return Outcome<void>{};
}

} // namespace

// The request and both callbacks are taken by value because the helpers hold references to them
// across suspensions, and this coroutine's frame keeps them alive. `services` is a reference, so
// the caller must keep it alive until the transfer has finished.
asio::awaitable<Outcome<FolderTransferOutcome>> transfer_folder(const ShareServices& services,
                                                                FolderTransferRequest request, FileProgress on_file,
                                                                StopRequested stop) {
    std::string name = last_name(request.folder_path);
    // The name becomes a path segment in staging and at the destination, so it is checked before
    // either is touched.
    if (!is_safe_name(name)) co_return std::unexpected(unsafe_name_message(name));
    const auto* network = std::get_if<Destination::Network>(&request.destination.kind);
    // A copy within one share, or a move between two shares, does not qualify and takes the longer
    // way through a local tree.
    if (request.source_is_network && request.action == FolderAction::Move && network &&
        network->source_id == request.source_id) {
        auto moving = move_inside_share(services, request, *network, name);
        co_return co_await std::move(moving);
    }
    auto preparing = source_tree(services, request, name, on_file, stop);
    CO_TRY_ASSIGN(auto tree, co_await std::move(preparing));
    Outcome<FolderTransferOutcome> outcome;
    if (network) {
        auto placing = into_share(services, request, tree, *network, name, on_file, stop);
        outcome = co_await std::move(placing);
    } else if (const auto* drive = std::get_if<Destination::Cloud>(&request.destination.kind)) {
        auto placing = into_cloud(services, request, tree, *drive, name);
        outcome = co_await std::move(placing);
    } else {
        auto placing = into_local(request, tree, *request.destination.local(), name);
        outcome = co_await std::move(placing);
    }
    // The source is removed only after a placement that ended in FolderDone. An error, a conflict
    // or a skip leaves through these two exits with the source intact.
    if (!outcome) co_return outcome;
    auto* done = std::get_if<FolderDone>(&*outcome);
    if (!done || request.action != FolderAction::Move) co_return outcome;
    auto removing = remove_source(services, request, tree, *done);
    // A failed removal is returned as the result of the move, although the files already placed
    // stay at the destination.
    CO_TRY_VOID(co_await std::move(removing));
    co_return outcome;
}

// Walks the share folder and rebuilds it under `local_root`, fetching each file into
// `download_dir` first. Unsafe names are noted and passed over, while a failed listing, download
// or placement ends the walk with an error.
asio::awaitable<Outcome<DownloadReport>> download_network_folder(const NetworkEndpoint& endpoint,
                                                                 std::string folder_path, fs::path local_root,
                                                                 fs::path download_dir, FileProgress on_file,
                                                                 StopRequested stop) {
    if (auto made = platform::sys::make_directories(local_root.string()); !made)
        co_return std::unexpected("Failed to create destination folder: " + made.error().message);
    DownloadReport report;
    // Pairs each remote folder with its local counterpart. An explicit stack replaces recursion,
    // so a deep tree does not nest coroutines; the folder found last is visited first.
    std::vector<std::pair<std::string, fs::path>> stack{{folder_path, local_root}};
    while (!stack.empty()) {
        auto [remote, local] = std::move(stack.back());
        stack.pop_back();
        auto listing = list_remote(endpoint, remote);
        // Unlike in reindex_subtree, a failed listing ends the walk. Passing over it would make
        // the tree look complete, and a move would then delete the source.
        CO_TRY_ASSIGN(auto entries, co_await std::move(listing));
        for (const auto& entry : entries) {
            // A name from the share becomes a local path segment only when it is one.
            if (!is_safe_name(entry.name)) {
                // An unsafe folder name is recorded once and its contents are not visited, so this
                // one entry stands for the whole subtree.
                report.left_behind.push_back({entry.path, unsafe_name_message(entry.name)});
                continue;
            }
            fs::path target = local / entry.name;
            if (entry.is_dir) {
                // Made when found rather than when visited, so empty folders are carried over too
                // and the parent exists before its files are placed.
                if (auto made = platform::sys::make_directories(target.string()); !made)
                    co_return std::unexpected(
                        fmt::format("Failed to create folder {}: {}", entry.name, made.error().message));
                stack.emplace_back(entry.path, target);
                continue;
            }
            // Asked before each file and not during a download, so a file already under way is
            // finished first. Cancelling comes back as an error, and transfer_folder then places
            // nothing. An empty callback means the walk cannot be stopped this way.
            if (stop && stop()) co_return std::unexpected(std::string(OPERATION_CANCELLED));
            auto fetching = download_to_staging(endpoint, entry.path, download_dir, entry.size);
            CO_TRY_ASSIGN(auto staged, co_await std::move(fetching));
            CO_TRY_VOID(place_staged_file(staged, target.string()));
            ++report.files;
            // Holds the path on the share, not the local one, because remove_source passes it to
            // delete_remote.
            report.placed.push_back(entry.path);
            if (on_file) on_file(entry.name);
        }
    }
    co_return report;
}

// Tries the candidate names in order and returns the first that the share does not have. Just the
// share is asked, not the catalogue, and a failed lookup ends the search, as it does not show that
// the name is free.
asio::awaitable<Outcome<std::string>> unique_network_folder_name(const NetworkEndpoint& endpoint, std::string parent,
                                                                 std::string name) {
    auto candidates = conflict::candidates_from(name, "", 100);
    while (auto candidate = candidates.next()) {
        auto looking = stat_remote(endpoint, join_remote(parent, *candidate));
        CO_TRY_ASSIGN(auto existing, co_await std::move(looking));
        if (!existing) co_return *candidate;
    }
    // Reached when the candidates run out with each of them taken.
    co_return std::unexpected(fmt::format("Could not find an unused name for '{}' at the destination", name));
}

} // namespace quillmoor::operations::network_ops
