/*
 * Copies, moves and renames single files where a network share is involved. copy_file picks a
 * route by the kinds of the two ends; each route settles name clashes first, then transfers the
 * data and last records the result in the catalogue. An unanswered clash is appended to the
 * caller's `conflicts` and reported as not copied. move_file uses the share's own move within one
 * source; elsewhere it copies first and removes the source only after the copy has succeeded.
 * Coroutines here take many arguments by reference, so the caller has to keep those alive until
 * the await ends.
 */
#include "operations/network_ops/file_copy.hpp"

#include <fmt/format.h>

#include "operations/conflict.hpp"
#include "operations/local/paths.hpp"
#include "operations/network_ops/cloud_bridge.hpp"
#include "operations/network_ops/remote_calls.hpp"
#include "operations/network_ops/rows.hpp"
#include "operations/network_ops/staging.hpp"
#include "operations/network_ops/upload.hpp"
#include "persistence/files/lookups.hpp"
#include "persistence/files/writes.hpp"
#include "platform/sys_files.hpp"
#include "support/utf8.hpp"

namespace quillmoor::operations::network_ops {

using types::ResolutionChoice;

namespace {

// Skips and recorded conflicts both end in this outcome; the entry added to `conflicts` is what
// tells them apart. move_file leaves the source in place for either.
CopyOutcome not_copied() { return CopyOutcome{}; }

ConflictInfo conflict_of(const FileInfo& file, std::string destination, std::uint64_t size, std::int64_t modified,
                         bool can_replace) {
    ConflictInfo info;
    info.source_path = file.path;
    info.destination_path = std::move(destination);
    // An unknown size or time is shown as 0, so a 0 here does not prove an empty file.
    info.source_size = static_cast<std::uint64_t>(file.size.value_or(0));
    info.source_modified = file.modified_at.value_or(0);
    info.destination_size = size;
    info.destination_modified = modified;
    info.is_folder = false;
    info.can_replace = can_replace;
    return info;
}

// Where a share file lands in a local folder: the target path, or none for a
// skip or a recorded conflict.
Outcome<std::optional<std::string>> local_target(const FileInfo& file, const std::string& folder,
                                                 const Resolutions& resolutions, std::vector<ConflictInfo>& conflicts) {
    std::string target = local::join(folder, file.name);
    auto st = platform::sys::file_status(target, platform::sys::Follow::NoLinks);
    if (!st) return target;
    auto answer = types::answer_for(resolutions, file.path);
    if (!answer) {
        // Times before 1970 are negative and are recorded as 0.
        std::int64_t modified = st->st_mtim.tv_sec > 0 ? st->st_mtim.tv_sec : 0;
        // Only the recorded path is made valid UTF-8 for display; the target returned for the
        // transfer keeps its original bytes.
        conflicts.push_back(conflict_of(file, support::utf8::lossy_utf8(target),
                                        static_cast<std::uint64_t>(st->st_size), modified, true));
        return std::nullopt;
    }
    if (*answer == ResolutionChoice::Skip) return std::nullopt;
    if (*answer == ResolutionChoice::KeepBoth) return conflict::generate_keep_both_name(target);
    return target;
}

asio::awaitable<Outcome<CopyOutcome>> share_to_local(const ShareServices& services, const FileInfo& file,
                                                     const Destination::Local& destination,
                                                     const Resolutions& resolutions,
                                                     std::vector<ConflictInfo>& conflicts) {
    // Resolved before the target is examined, so a source that cannot be resolved fails without
    // leaving a conflict behind.
    auto resolving = resolve_endpoint(services, file.source_id);
    CO_TRY_ASSIGN(auto source, co_await std::move(resolving));
    auto target = local_target(file, destination.path, resolutions, conflicts);
    if (!target) co_return std::unexpected(target.error());
    if (!*target) co_return not_copied();
    // Written beside the target, so the complete download is renamed into
    // place on the same file system, never copied a second time; the existing
    // file is replaced only by that rename.
    auto fetching = download_into_place(source, file.path, **target, listed_size_of(file));
    CO_TRY_VOID(co_await std::move(fetching));
    co_return CopyOutcome{true, persistence::files::insert_copied_file(services.db, **target)};
}

// Records the entry that the upload reports, not the facts of the local file, and a failed upload
// adds no row. `local` and `target` are taken by value, so this coroutine owns them while the
// upload runs.
asio::awaitable<Outcome<CopyOutcome>> upload_and_record(const ShareServices& services,
                                                        const NetworkEndpoint& destination, std::filesystem::path local,
                                                        std::string target) {
    auto uploading = upload_with_integrity(destination, std::move(local), std::move(target));
    CO_TRY_ASSIGN(auto entry, co_await std::move(uploading));
    co_return CopyOutcome{true, insert_network_file(services.db, destination.source_id, entry)};
}

// Both ends are resolved and the destination is decided before data moves. Within one source the
// server may copy by itself; otherwise the file is downloaded to staging and uploaded from there.
asio::awaitable<Outcome<CopyOutcome>> share_to_share(const ShareServices& services, const FileInfo& file,
                                                     const Destination::Network& destination,
                                                     const Resolutions& resolutions,
                                                     std::vector<ConflictInfo>& conflicts) {
    auto resolving_source = resolve_endpoint(services, file.source_id);
    CO_TRY_ASSIGN(auto source, co_await std::move(resolving_source));
    auto resolving_target = resolve_endpoint(services, destination.source_id);
    CO_TRY_ASSIGN(auto target, co_await std::move(resolving_target));
    auto deciding = resolve_network_dest(services, target, destination.folder_path, file, resolutions, conflicts);
    CO_TRY_ASSIGN(auto decision, co_await std::move(deciding));
    if (decision.kind != DestinationDecision::Kind::Place) co_return not_copied();
    const bool same_share = source.source_id == target.source_id;
    // A Replace answer for a file copied into its own folder yields the source's own path. It ends
    // here, since one file would otherwise be both source and target of the transfer.
    if (same_share && decision.path == file.path) co_return not_copied();
    // copy_entry works with a single connection context, so it is used only when both paths belong
    // to the same source and the connector offers it.
    if (same_share && source.capabilities.server_side_copy) {
        // The server's copy replaces the destination in one step.
        auto copying = network::retry::with_retry(
            "copy_entry", [&] { return source.connector->copy_entry(source.context, file.path, decision.path); },
            source.sleep);
        auto copied = co_await std::move(copying);
        if (!copied) co_return std::unexpected(copied.error().display());
        // The copy call's success is not taken as proof: the target is looked up afterwards, and
        // the row is filled from what the share reports there.
        auto checking = stat_remote(target, decision.path);
        CO_TRY_ASSIGN(auto entry, co_await std::move(checking));
        if (!entry) co_return std::unexpected(std::string("Server-side copy verification failed"));
        co_return CopyOutcome{true, insert_network_file(services.db, target.source_id, *entry)};
    }
    // `staging` stays in scope until the upload below has been awaited, because the upload reads
    // the staged file.
    CO_TRY_ASSIGN(auto staging, StagingFolder::create("quillmoor_net_"));
    auto fetching = download_to_staging(source, file.path, staging.path(), listed_size_of(file));
    CO_TRY_ASSIGN(auto staged, co_await std::move(fetching));
    auto sending = upload_and_record(services, target, staged, decision.path);
    co_return co_await std::move(sending);
}

asio::awaitable<Outcome<CopyOutcome>> other_to_share(const ShareServices& services, const FileInfo& file,
                                                     const Destination::Network& destination,
                                                     const Resolutions& resolutions,
                                                     std::vector<ConflictInfo>& conflicts) {
    auto resolving = resolve_endpoint(services, destination.source_id);
    CO_TRY_ASSIGN(auto target, co_await std::move(resolving));
    auto deciding = resolve_network_dest(services, target, destination.folder_path, file, resolutions, conflicts);
    CO_TRY_ASSIGN(auto decision, co_await std::move(deciding));
    if (decision.kind != DestinationDecision::Kind::Place) co_return not_copied();
    // A remote id marks a cloud file, which has to be fetched to staging first. A file without one
    // is local and is uploaded straight from its path.
    if (file.remote_id) {
        CO_TRY_ASSIGN(auto staging, StagingFolder::create("quillmoor_net_"));
        auto fetching = fetch_cloud_file(services, file, staging.path());
        CO_TRY_ASSIGN(auto staged, co_await std::move(fetching));
        auto sending = upload_and_record(services, target, staged, decision.path);
        co_return co_await std::move(sending);
    }
    if (!platform::sys::entry_exists(file.path)) co_return std::unexpected("Source file not found: " + file.path);
    auto sending = upload_and_record(services, target, file.path, decision.path);
    co_return co_await std::move(sending);
}

} // namespace

// Settles where a file goes on a share: a path to write to, a skip, or a recorded conflict. The
// share itself is asked, not the catalogue, so a file the catalogue does not know still counts as
// taken. `replacing` is true only for a Replace answer on an existing file.
asio::awaitable<Outcome<DestinationDecision>>
resolve_network_dest(const ShareServices& services, const NetworkEndpoint& endpoint, std::string folder_path,
                     const FileInfo& file, const Resolutions& resolutions, std::vector<ConflictInfo>& conflicts) {
    if (!is_safe_name(file.name)) co_return std::unexpected(unsafe_name_message(file.name));
    std::string target = join_remote(folder_path, file.name);
    auto looking = stat_remote(endpoint, target);
    CO_TRY_ASSIGN(auto existing, co_await std::move(looking));
    if (!existing) co_return DestinationDecision{DestinationDecision::Kind::Place, target, false};
    auto answer = types::answer_for(resolutions, file.path);
    // Skip and KeepBoth are handled before the folder check because neither touches the existing
    // entry. With KeepBoth a file named like a folder can still be placed under another name;
    // Replace, or no answer, fails with the folder message.
    if (answer == ResolutionChoice::Skip) co_return DestinationDecision{DestinationDecision::Kind::Skipped, target};
    if (answer == ResolutionChoice::KeepBoth) {
        auto naming = unique_keep_both_name(services, endpoint, folder_path, file.name);
        CO_TRY_ASSIGN(auto name, co_await std::move(naming));
        co_return DestinationDecision{DestinationDecision::Kind::Place, join_remote(folder_path, name), false};
    }
    if (existing->is_dir)
        co_return std::unexpected(fmt::format("A folder named \"{}\" already exists at the destination", file.name));
    if (answer == ResolutionChoice::Replace)
        co_return DestinationDecision{DestinationDecision::Kind::Place, target, true};
    // A file copied or moved into the folder it already lies in clashes with itself. Replacing is
    // then not offered: `itself` is true, so `can_replace` becomes false.
    const bool itself = endpoint.source_id == file.source_id && target == file.path;
    conflicts.push_back(
        conflict_of(file, "network:" + target, existing->size.value_or(0), existing->modified.value_or(0), !itself));
    co_return DestinationDecision{DestinationDecision::Kind::ConflictRecorded, target};
}

asio::awaitable<Outcome<std::string>> unique_keep_both_name(const ShareServices& services,
                                                            const NetworkEndpoint& endpoint, std::string folder_path,
                                                            std::string name) {
    // The search is bounded by the limit of 100; when the candidates run out, the function fails
    // with a text.
    auto candidates = conflict::keep_both_candidates(name, 100);
    while (auto candidate = candidates.next()) {
        std::string path = join_remote(folder_path, *candidate);
        // A name has to be free in the catalogue and on the share. The catalogue is asked first
        // because that needs no request to the server, and a name with a row is passed over even
        // if the share no longer holds the file.
        if (persistence::files::file_exists_in_index(services.db, endpoint.source_id, path)) continue;
        auto looking = stat_remote(endpoint, path);
        CO_TRY_ASSIGN(auto existing, co_await std::move(looking));
        // Gives back the bare name; the caller joins it to the folder again.
        if (!existing) co_return *candidate;
    }
    co_return std::unexpected(fmt::format("Could not find an unused name for '{}' at the destination", name));
}

asio::awaitable<Outcome<CopyOutcome>> copy_file(const ShareServices& services, FileInfo file, Destination destination,
                                                const Resolutions& resolutions, std::vector<ConflictInfo>& conflicts,
                                                bool source_is_network) {
    // `network` points into this coroutine's own copy of `destination`, and the routes below take
    // references to it and to `file`. Both are by-value parameters, so they live in the frame
    // until the awaited route has ended.
    const auto* network = std::get_if<Destination::Network>(&destination.kind);
    if (source_is_network) {
        if (const auto* local = destination.local()) {
            auto copying = share_to_local(services, file, *local, resolutions, conflicts);
            co_return co_await std::move(copying);
        }
        if (network) {
            auto copying = share_to_share(services, file, *network, resolutions, conflicts);
            co_return co_await std::move(copying);
        }
        // Neither local nor network, so the cloud alternative is what remains; std::get would
        // throw for a different one.
        auto copying =
            share_to_cloud(services, file, std::get<Destination::Cloud>(destination.kind), resolutions, conflicts);
        co_return co_await std::move(copying);
    }
    // With a source that is not a share, the destination has to be one, otherwise no share is
    // involved in the transfer.
    if (!network) co_return std::unexpected(std::string("Internal error: non-network operation routed to network ops"));
    auto copying = other_to_share(services, file, *network, resolutions, conflicts);
    co_return co_await std::move(copying);
}

namespace {

// Moves a file inside one source without transferring its data. The catalogue is changed only
// after the share has confirmed the new path, and the file keeps its row and id.
asio::awaitable<Outcome<CopyOutcome>> move_within_network_source(const ShareServices& services, const FileInfo& file,
                                                                 const Destination::Network& destination,
                                                                 const Resolutions& resolutions,
                                                                 std::vector<ConflictInfo>& conflicts) {
    auto resolving = resolve_endpoint(services, file.source_id);
    CO_TRY_ASSIGN(auto share, co_await std::move(resolving));
    auto deciding = resolve_network_dest(services, share, destination.folder_path, file, resolutions, conflicts);
    CO_TRY_ASSIGN(auto decision, co_await std::move(deciding));
    // An equal path means the file is already where it should go, so the source and its row are
    // left as they are.
    if (decision.kind != DestinationDecision::Kind::Place || decision.path == file.path) co_return not_copied();
    // The server's move replaces what is at the target in one step.
    auto moving = move_remote(share, "move_entry", file.path, decision.path);
    CO_TRY_VOID(co_await std::move(moving));
    auto checking = stat_remote(share, decision.path);
    CO_TRY_ASSIGN(auto entry, co_await std::move(checking));
    if (!entry) co_return std::unexpected(std::string("Move verification failed"));
    // The replaced file's row goes first; otherwise two rows would stand for the same path once
    // the moved file's row takes it over.
    if (decision.replacing) delete_index_row_by_path(services.db, share.source_id, decision.path);
    update_network_index_row(services.db, file.id, *entry);
    co_return CopyOutcome{true, file.id};
}

// The source of a completed copy removed by its kind.
asio::awaitable<Outcome<void>> remove_moved_source(const ShareServices& services, const FileInfo& file,
                                                   bool source_is_network) {
    if (source_is_network) {
        auto resolving = resolve_endpoint(services, file.source_id);
        CO_TRY_ASSIGN(auto share, co_await std::move(resolving));
        auto deleting = delete_remote(share, file.path);
        CO_TRY_VOID(co_await std::move(deleting));
    } else if (!file.remote_id) {
        auto removed = platform::sys::remove_file(file.path);
        if (!removed) co_return std::unexpected("Failed to remove source file: " + removed.error().message);
    } else {
        auto deleting = delete_cloud_source(services, file);
        CO_TRY_VOID(co_await std::move(deleting));
        co_return Outcome<void>{};
    }
    // Reached only when the original was removed, so a failed removal keeps the row of a file that
    // still exists.
    delete_index_row(services.db, file.id);
    co_return Outcome<void>{};
}

} // namespace

asio::awaitable<Outcome<CopyOutcome>> move_file(const ShareServices& services, FileInfo file, Destination destination,
                                                const Resolutions& resolutions, std::vector<ConflictInfo>& conflicts,
                                                bool source_is_network) {
    const auto* network = std::get_if<Destination::Network>(&destination.kind);
    // Only a move within the same source can be left to the server. Two sources, even of the same
    // protocol, take the route of copy and removal below.
    if (source_is_network && network && network->source_id == file.source_id) {
        auto moving = move_within_network_source(services, file, *network, resolutions, conflicts);
        co_return co_await std::move(moving);
    }
    if (!source_is_network && file.remote_id) {
        // Refused before anything is copied, so a move never leaves two copies behind.
        auto refusal = cloud_move_refusal();
        if (refusal) co_return std::unexpected(*refusal);
    }
    auto copying = copy_file(services, file, destination, resolutions, conflicts, source_is_network);
    CO_TRY_ASSIGN(auto outcome, co_await std::move(copying));
    // Not copied means skipped, in conflict or already in place. Removing the source then would
    // lose the only copy.
    if (!outcome.copied) co_return outcome;
    auto removing = remove_moved_source(services, file, source_is_network);
    // A source that cannot be removed makes the whole move fail, although the copy is already at
    // the destination.
    CO_TRY_VOID(co_await std::move(removing));
    co_return outcome;
}

asio::awaitable<Outcome<RenameOutcome>> rename_entry(const ShareServices& services, FileInfo file,
                                                     std::string new_name) {
    if (!is_safe_name(new_name)) co_return std::unexpected(unsafe_name_message(new_name));
    auto resolving = resolve_endpoint(services, file.source_id);
    CO_TRY_ASSIGN(auto share, co_await std::move(resolving));
    std::string new_path = join_remote(parent_of_remote(file.path), new_name);
    // This has to come before the lookup: the share would find the file under its own name and the
    // rename would be reported as AlreadyExists.
    if (new_path == file.path) co_return RenameOutcome{RenameOutcome::Kind::Renamed, new_path};
    auto looking = stat_remote(share, new_path);
    CO_TRY_ASSIGN(auto taken, co_await std::move(looking));
    // A taken name is an outcome and not a failure, so the caller can tell it from an error;
    // neither the share nor the catalogue has been changed.
    if (taken) co_return RenameOutcome{RenameOutcome::Kind::AlreadyExists, new_path};
    auto renaming = rename_remote(share, file.path, new_name, new_path);
    CO_TRY_VOID(co_await std::move(renaming));
    // The row is updated from the entry found at the new path. If nothing is found there, the
    // rename fails and the row keeps its old path.
    auto checking = stat_remote(share, new_path);
    CO_TRY_ASSIGN(auto entry, co_await std::move(checking));
    if (!entry) co_return std::unexpected(std::string("Rename verification failed"));
    update_network_index_row(services.db, file.id, *entry);
    co_return RenameOutcome{RenameOutcome::Kind::Renamed, new_path};
}

} // namespace quillmoor::operations::network_ops
