#include "operations/network_ops/cloud_bridge.hpp"

#include "cloud/accounts/authenticated.hpp"
#include "persistence/files/sources.hpp"
#include "platform/sys_files.hpp"

namespace quillmoor::operations::network_ops {

namespace {

constexpr const char* TO_CLOUD_UNAVAILABLE = "Copying files from network shares to cloud drives is not available yet";
constexpr const char* CLOUD_MOVE_UNAVAILABLE = "Moving files from cloud drives to network shares is not available yet";

template <class Client>
asio::awaitable<Outcome<std::string>> download_with(Outcome<Client> client, const FileInfo& file) {
    if (!client) co_return std::unexpected(client.error());
    auto downloading = client->download_file(*file.remote_id, file.name);
    auto downloaded = co_await std::move(downloading);
    if (!downloaded) co_return std::unexpected("Failed to download cloud file: " + downloaded.error().display());
    co_return *downloaded;
}

} // namespace

asio::awaitable<Outcome<std::filesystem::path>> fetch_cloud_file(const ShareServices& services, const FileInfo& file,
                                                                 std::filesystem::path dir) {
    auto info = persistence::files::get_cloud_source_info(services.db, file.source_id);
    if (!info) co_return std::unexpected(info.error());
    if (!*info || !file.remote_id || !services.runtime) co_return std::unexpected(std::string("Cloud source not found"));
    const auto& [account, provider] = **info;
    Outcome<std::string> downloaded;
    if (provider == models::source::CloudProvider::Dropbox) {
        auto getting = cloud::accounts::get_authenticated_dropbox_client(*services.runtime, account);
        auto client = co_await std::move(getting);
        auto fetching = download_with(std::move(client), file);
        downloaded = co_await std::move(fetching);
    } else {
        auto getting = cloud::accounts::get_authenticated_onedrive_client(*services.runtime, account);
        auto client = co_await std::move(getting);
        auto fetching = download_with(std::move(client), file);
        downloaded = co_await std::move(fetching);
    }
    if (!downloaded) co_return std::unexpected(downloaded.error());
    // Into the caller's staging folder, so its removal takes the download with it.
    std::filesystem::path staged = dir / "download";
    auto moved = platform::sys::rename_entry(*downloaded, staged.string(), platform::sys::RenameMode::NoReplace);
    if (!moved) {
        (void)platform::sys::remove_file(*downloaded);
        co_return std::unexpected("Failed to stage cloud file: " + moved.error().message);
    }
    co_return staged;
}

asio::awaitable<Outcome<CopyOutcome>> share_to_cloud(const ShareServices&, const FileInfo&, const Destination::Cloud&,
                                                     const Resolutions&, std::vector<ConflictInfo>&) {
    co_return std::unexpected(std::string(TO_CLOUD_UNAVAILABLE));
}

std::optional<std::string> cloud_move_refusal() { return std::string(CLOUD_MOVE_UNAVAILABLE); }

asio::awaitable<Outcome<void>> delete_cloud_source(const ShareServices&, const FileInfo&) {
    co_return std::unexpected(std::string(CLOUD_MOVE_UNAVAILABLE));
}

} // namespace quillmoor::operations::network_ops
