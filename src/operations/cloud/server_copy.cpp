#include "operations/cloud/server_copy.hpp"

#include "cloud/dropbox/mime.hpp"
#include "support/error.hpp"
#include "support/log.hpp"

namespace quillmoor::operations::cloud {

namespace dropbox_api = quillmoor::cloud::dropbox_api;
namespace graph_api = quillmoor::cloud::graph_api;

namespace {

constexpr const char* LOGGER = "quillmoor_lib::operations::cloud";

CloudUploadResult result_from_entry(const dropbox_api::DropboxEntry& entry, const std::string& requested_path) {
    if (auto* file = std::get_if<dropbox_api::DropboxFileMetadata>(&entry.metadata))
        return result_from_dropbox(*file, requested_path);
    CloudUploadResult result;
    if (auto* folder = std::get_if<dropbox_api::DropboxFolderMetadata>(&entry.metadata)) {
        result.id = folder->id;
        result.name = folder->name;
        result.path = folder->path_display.value_or(requested_path);
    }
    return result;
}

// A destination given as a path is turned into its item id first.
asio::awaitable<Outcome<std::string>> onedrive_folder_id(const graph_api::GraphClient& client,
                                                         const std::string& dest_folder_ref) {
    if (dest_folder_ref.empty() || dest_folder_ref.front() != '/') co_return dest_folder_ref;
    auto folder = co_await client.get_item_by_path(dest_folder_ref);
    if (!folder) {
        support::log::get(LOGGER)->error("Failed to resolve OneDrive folder '{}': {}", dest_folder_ref,
                                         folder.error().display());
        co_return std::unexpected("Failed to resolve destination folder: " + folder.error().display());
    }
    co_return folder->id;
}

} // namespace

std::string dropbox_destination(const std::string& item_ref, const std::string& dest_folder_ref,
                                const std::optional<std::string>& new_name) {
    std::string name =
        new_name ? *new_name : item_ref.substr(item_ref.rfind('/') == std::string::npos ? 0 : item_ref.rfind('/') + 1);
    return is_root_ref(dest_folder_ref) ? "/" + name : dest_folder_ref + "/" + name;
}

asio::awaitable<Outcome<CloudUploadResult>> copy_file(support::Runtime& runtime, std::string account_id,
                                                      std::string item_ref, std::string dest_folder_ref,
                                                      std::optional<std::string> new_name, CloudProvider provider) {
    if (provider == CloudProvider::Dropbox) {
        CO_TRY_ASSIGN(auto client, co_await get_authenticated_dropbox_client(runtime, std::move(account_id)));
        std::string to = dropbox_destination(item_ref, dest_folder_ref, new_name);
        auto copied = co_await client.copy_item(item_ref, to);
        if (!copied) co_return std::unexpected("Failed to copy cloud file: " + copied.error().display());
        co_return result_from_entry(*copied, to);
    }
    CO_TRY_ASSIGN(auto client, co_await get_authenticated_onedrive_client(runtime, std::move(account_id)));
    CO_TRY_ASSIGN(auto folder_id, co_await onedrive_folder_id(client, dest_folder_ref));
    auto copied = co_await client.copy_item(item_ref, folder_id, new_name);
    if (!copied) {
        support::log::get(LOGGER)->error("Failed to copy OneDrive item '{}' to folder '{}': {}", item_ref, folder_id,
                                         copied.error().display());
        co_return std::unexpected("Failed to copy cloud file: " + copied.error().display());
    }
    co_return result_from_drive_item(*copied, "");
}

asio::awaitable<Outcome<void>> move_file(support::Runtime& runtime, std::string account_id, std::string item_ref,
                                         std::string dest_folder_ref, std::optional<std::string> new_name,
                                         CloudProvider provider) {
    if (provider == CloudProvider::Dropbox) {
        CO_TRY_ASSIGN(auto client, co_await get_authenticated_dropbox_client(runtime, std::move(account_id)));
        std::string to = dropbox_destination(item_ref, dest_folder_ref, new_name);
        auto moved = co_await client.move_item(item_ref, std::move(to));
        if (!moved) co_return std::unexpected("Failed to move cloud file: " + moved.error().display());
        co_return Outcome<void>{};
    }
    CO_TRY_ASSIGN(auto client, co_await get_authenticated_onedrive_client(runtime, std::move(account_id)));
    CO_TRY_ASSIGN(auto folder_id, co_await onedrive_folder_id(client, dest_folder_ref));
    auto moved = co_await client.update_item(item_ref, folder_id, new_name);
    if (!moved) {
        support::log::get(LOGGER)->error("Failed to move OneDrive item '{}' to folder '{}': {}", item_ref, folder_id,
                                         moved.error().display());
        co_return std::unexpected("Failed to move cloud file: " + moved.error().display());
    }
    co_return Outcome<void>{};
}

} // namespace quillmoor::operations::cloud
