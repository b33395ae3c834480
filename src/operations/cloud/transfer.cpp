#include "operations/cloud/transfer.hpp"

#include <fmt/format.h>

#include "cloud/dropbox/mime.hpp"
#include "cloud/rfc3339.hpp"
#include "operations/local/file_transfer.hpp"
#include "platform/sys.hpp"
#include "platform/sys_at.hpp"
#include "platform/sys_files.hpp"
#include "support/runtime.hpp"

namespace quillmoor::operations::cloud {

namespace dropbox_api = quillmoor::cloud::dropbox_api;
namespace graph_api = quillmoor::cloud::graph_api;
using quillmoor::cloud::types::CloudError;

namespace {

struct OpenedFile {
    platform::sys::Fd fd;
    std::uint64_t size = 0;
};

// The file to send, opened once so that its size and its bytes agree.
std::expected<OpenedFile, CloudError> open_upload(const std::string& path, std::string_view open_failure,
                                                  std::string_view size_failure) {
    auto fd = platform::sys::open_for_reading(path);
    if (!fd) return std::unexpected(CloudError::api(0, fmt::format("{}: {}", open_failure, fd.error().message)));
    auto info = platform::sys::stat_fd(fd->get());
    if (!info) return std::unexpected(CloudError::api(0, fmt::format("{}: {}", size_failure, info.error().message)));
    if (!S_ISREG(info->st_mode))
        return std::unexpected(CloudError::api(0, fmt::format("{}: not a regular file", size_failure)));
    return OpenedFile{std::move(*fd), static_cast<std::uint64_t>(info->st_size)};
}

std::string dropbox_target(const std::string& folder, const std::string& name) {
    return is_root_ref(folder) ? "/" + name : folder + "/" + name;
}

asio::awaitable<std::expected<CloudUploadResult, CloudError>>
upload_dropbox(const dropbox_api::DropboxClient& client, const std::string& local_path, const std::string& folder,
               const std::string& name, bool keep_existing, std::stop_token cancel) {
    std::string target = dropbox_target(folder, name);
    auto file = open_upload(local_path, "Failed to read file", "Failed to read file");
    if (!file) co_return std::unexpected(file.error());
    if (file->size > DROPBOX_UPLOAD_LIMIT)
        co_return std::unexpected(
            CloudError::api(0, "File too large for simple upload (>150MB). Chunked upload not yet implemented."));
    auto metadata = co_await client.upload_file(target, http::FileBody{file->fd.get(), 0, file->size}, keep_existing,
                                                std::move(cancel));
    if (!metadata) co_return std::unexpected(metadata.error());
    co_return result_from_dropbox(*metadata, target);
}

asio::awaitable<std::expected<CloudUploadResult, CloudError>>
upload_onedrive(const graph_api::GraphClient& client, const std::string& local_path, const std::string& folder,
                const std::string& name, bool keep_existing, std::stop_token cancel) {
    auto file = open_upload(local_path, "Failed to read file metadata", "Failed to read file metadata");
    if (!file) co_return std::unexpected(file.error());
    auto item = co_await client.upload_file(folder, name, file->fd.get(), file->size, keep_existing, std::move(cancel));
    if (!item) co_return std::unexpected(item.error());
    co_return result_from_drive_item(*item, name);
}

std::string upload_failure(const CloudError& error) { return "Failed to upload file to cloud: " + error.display(); }

} // namespace

CloudUploadResult result_from_dropbox(const dropbox_api::DropboxFileMetadata& file, const std::string& requested_path) {
    CloudUploadResult result;
    result.id = file.id;
    result.name = file.name;
    result.path = file.path_display ? *file.path_display : requested_path;
    result.size = file.size;
    result.modified_at = quillmoor::cloud::parse_rfc3339(file.client_modified);
    result.mime_type = dropbox_api::guess_mime_type(file.name);
    return result;
}

CloudUploadResult result_from_drive_item(const graph_api::DriveItem& item, const std::string& requested_name) {
    CloudUploadResult result;
    result.id = item.id;
    result.name = item.name ? *item.name : requested_name;
    std::optional<std::string> parent = item.parent_reference ? item.parent_reference->path : std::nullopt;
    auto root = parent ? parent->find("root:") : std::string::npos;
    result.path =
        root != std::string::npos ? fmt::format("{}/{}", parent->substr(root + 5), result.name) : "/" + result.name;
    result.size = item.size.value_or(0);
    if (item.last_modified_date_time)
        result.modified_at = quillmoor::cloud::parse_rfc3339(*item.last_modified_date_time);
    if (item.file) result.mime_type = item.file->mime_type;
    return result;
}

asio::awaitable<Outcome<CloudUploadResult>> upload_to_cloud(support::Runtime& runtime, std::string local_path,
                                                            std::string account_id, std::string folder,
                                                            std::string file_name, CloudProvider provider,
                                                            bool keep_existing, std::stop_token cancel) {
    if (provider == CloudProvider::Dropbox) {
        CO_TRY_ASSIGN(auto client, co_await get_authenticated_dropbox_client(runtime, std::move(account_id)));
        auto uploaded =
            co_await upload_dropbox(client, local_path, folder, file_name, keep_existing, std::move(cancel));
        if (!uploaded) co_return std::unexpected(upload_failure(uploaded.error()));
        co_return *std::move(uploaded);
    }
    CO_TRY_ASSIGN(auto client, co_await get_authenticated_onedrive_client(runtime, std::move(account_id)));
    auto uploaded = co_await upload_onedrive(client, local_path, folder, file_name, keep_existing, std::move(cancel));
    if (!uploaded) co_return std::unexpected(upload_failure(uploaded.error()));
    co_return *std::move(uploaded);
}

asio::awaitable<Outcome<void>> download_to_local(support::Runtime& runtime, std::string account_id,
                                                 std::string item_ref, std::string file_name, std::string dest_path,
                                                 CloudProvider provider, std::stop_token cancel) {
    CO_TRY_ASSIGN(auto token, co_await get_refreshed_token(runtime, std::move(account_id), provider));
    quillmoor::cloud::types::Result<std::string> temp;
    if (provider == CloudProvider::Dropbox)
        temp =
            co_await dropbox_api::DropboxClient(std::move(token)).download_file(item_ref, file_name, std::move(cancel));
    else
        temp = co_await graph_api::GraphClient(std::move(token)).download_file(item_ref, file_name, std::move(cancel));
    if (!temp) co_return std::unexpected("Failed to download cloud file: " + temp.error().display());
    // Renamed into place, or copied beside the target and renamed over it,
    // so an existing file is replaced only by a complete one.
    auto place = [from = *temp, to = dest_path]() -> Outcome<void> {
        // The download is private; the placed file gets the mode of any new file.
        if (auto mode = platform::sys::set_file_mode(from, platform::sys::new_file_mode()); !mode) {
            (void)platform::sys::remove_file(from);
            return std::unexpected("Failed to save file to destination: " + mode.error().message);
        }
        auto moved = local::move_file(from, to, local::ExistingTarget::Replace);
        (void)platform::sys::remove_file(from);
        if (!moved) return std::unexpected("Failed to save file to destination: " + moved.error().message);
        return {};
    };
    co_return co_await runtime.run_blocking(std::move(place));
}

} // namespace quillmoor::operations::cloud
