/*
 * Carries out the cloud half of transfers between a cloud drive and a share, with a local staging
 * folder in between. For a file leaving the cloud, one function downloads it and another deletes
 * the original after a move has placed the copy. In the other direction the name is first settled
 * against the cloud folder; then the share file is downloaded to staging, uploaded and recorded in
 * the catalogue. Failed drive transfers are reworded when the operation was cancelled.
 */
#include "operations/network_ops/cloud_bridge.hpp"

#include <fmt/format.h>

#include "operations/cloud/items.hpp"
#include "operations/cloud/lookups.hpp"
#include "operations/cloud/names.hpp"
#include "operations/cloud/transfer.hpp"
#include "operations/network_ops/staging.hpp"
#include "persistence/files/sources.hpp"
#include "persistence/files/writes.hpp"
#include "support/error.hpp"

namespace quillmoor::operations::network_ops {

using types::ResolutionChoice;

namespace {

using CloudSource = std::pair<std::string, models::source::CloudProvider>;

// A missing source, a missing remote id and a missing runtime share one failure text. A value from
// here means that `file.remote_id` and `services.runtime` are set, and the callers dereference
// both without a check of their own.
Outcome<CloudSource> cloud_source_of(const ShareServices& services, const FileInfo& file) {
    auto info = persistence::files::get_cloud_source_info(services.db, file.source_id);
    if (!info) return std::unexpected(info.error());
    if (!*info || !file.remote_id || !services.runtime) return std::unexpected(std::string("Cloud source not found"));
    return **info;
}

// A drive transfer stopped by the operation's cancellation fails as the
// share transfers do, so the route lists the file as not reached.
std::string cancelled_or(const ShareServices& services, const std::string& failure) {
    // The token is consulted only after a failure, so a transfer that finished before the stop
    // request took effect still counts as done.
    return services.cancel.stop_requested() ? std::string(OPERATION_CANCELLED) : failure;
}

} // namespace

asio::awaitable<Outcome<std::filesystem::path>> fetch_cloud_file(const ShareServices& services, const FileInfo& file,
                                                                 std::filesystem::path dir) {
    CO_TRY_ASSIGN(auto source, cloud_source_of(services, file));
    // The staged name is fixed, so the file's cloud name plays no part in the local path. A second
    // file fetched into the same `dir` would get the same path, which is why a caller needs a
    // staging folder for each file.
    std::filesystem::path staged = dir / "download";
    auto downloading =
        cloud::download_to_local(*services.runtime, source.first, cloud::ItemRef::with_id(*file.remote_id),
                                 staged.string(), source.second, cloud::listed_size(file.size), services.cancel);
    auto downloaded = co_await std::move(downloading);
    if (!downloaded) co_return std::unexpected(cancelled_or(services, downloaded.error()));
    co_return staged;
}

asio::awaitable<Outcome<CopyOutcome>> share_to_cloud(const ShareServices& services, const FileInfo& file,
                                                     const Destination::Cloud& destination,
                                                     const Resolutions& resolutions,
                                                     std::vector<ConflictInfo>& conflicts) {
    if (!services.runtime) co_return std::unexpected(std::string("Cloud source not found"));
    if (!is_safe_name(file.name)) co_return std::unexpected(unsafe_name_message(file.name));
    auto& runtime = *services.runtime;
    const cloud::ItemRef folder = cloud::folder_of(destination);
    auto looking =
        cloud::file_metadata_in_folder(runtime, destination.account_id, folder, file.name, destination.provider);
    CO_TRY_ASSIGN(auto existing, co_await std::move(looking));
    std::string name = file.name;
    // Only a Replace answer clears this flag. It stays true when no item was found and when a new
    // name was chosen, since neither case gives leave to overwrite.
    bool keep_existing = true;
    if (existing) {
        auto answer = types::answer_for(resolutions, file.path);
        if (!answer) {
            // Without an answer the clash is recorded for the user and the file counts as not
            // copied; nothing has been downloaded by then.
            ConflictInfo info;
            info.source_path = file.path;
            info.destination_path = fmt::format("cloud:{}/{}", destination.folder_path, file.name);
            info.source_size = static_cast<std::uint64_t>(file.size.value_or(0));
            info.source_modified = file.modified_at.value_or(0);
            info.destination_size = existing->size;
            info.destination_modified = existing->modified_at;
            conflicts.push_back(info);
            co_return CopyOutcome{};
        }
        if (*answer == ResolutionChoice::Skip) co_return CopyOutcome{};
        if (*answer == ResolutionChoice::Replace) {
            keep_existing = false;
        } else {
            auto naming = cloud::unique_keep_both_name(runtime, services.db, destination.account_id, folder, file.name,
                                                       destination.provider);
            CO_TRY_ASSIGN(name, co_await std::move(naming));
        }
    }
    // The share is resolved only once the name is settled, so a skipped or conflicting file costs
    // no share access and no staging folder.
    auto resolving = resolve_endpoint(services, file.source_id);
    CO_TRY_ASSIGN(auto source, co_await std::move(resolving));
    // Kept in this scope until the upload has ended, because the upload reads the staged file from
    // this folder.
    CO_TRY_ASSIGN(auto staging, StagingFolder::create("quillmoor_net_"));
    auto fetching = download_to_staging(source, file.path, staging.path(), listed_size_of(file));
    CO_TRY_ASSIGN(auto staged, co_await std::move(fetching));
    auto uploading = cloud::upload_to_cloud(runtime, staged.string(), destination.account_id, folder, name,
                                            destination.provider, keep_existing, services.cancel);
    auto sent = co_await std::move(uploading);
    if (!sent) co_return std::unexpected(cancelled_or(services, sent.error()));
    auto uploaded = std::move(*sent);
    auto account_source =
        persistence::files::get_source_id_for_cloud_account(services.db, destination.account_id, destination.provider);
    // The upload has already succeeded, so a failed lookup of the account's source leaves out the
    // row id but still reports the file as copied.
    if (!account_source) co_return CopyOutcome{true, std::nullopt};
    std::optional<std::string_view> mime;
    // `mime` is a view into `uploaded`, which therefore has to outlive the insert below.
    if (uploaded.mime_type) mime = *uploaded.mime_type;
    co_return CopyOutcome{true, persistence::files::insert_cloud_file(
                                    services.db, *account_source, uploaded.id, uploaded.name, uploaded.path,
                                    static_cast<std::int64_t>(uploaded.size), uploaded.modified_at, mime)};
}

// Gives no refusal, so move_file goes on to copy a cloud file and then removes the original
// through delete_cloud_source.
std::optional<std::string> cloud_move_refusal() { return std::nullopt; }

asio::awaitable<Outcome<void>> delete_cloud_source(const ShareServices& services, const FileInfo& file) {
    CO_TRY_ASSIGN(auto source, cloud_source_of(services, file));
    auto deleting =
        cloud::delete_file(*services.runtime, source.first, cloud::ItemRef::with_id(*file.remote_id), source.second);
    co_return co_await std::move(deleting);
}

} // namespace quillmoor::operations::network_ops
