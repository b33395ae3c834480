// "list_cloud_folders": the direct subfolders of an account's root or of
// one folder, asked of the provider live, every page of them.

#include "cloud/accounts/authenticated.hpp"
#include "cloud/dropbox/client.hpp"
#include "cloud/graph/client.hpp"
#include "commands/command_registry.hpp"
#include "commands/source/cloud_course.hpp"
#include "commands/source/source_commands.hpp"
#include "commands/source/source_work.hpp"
#include "support/runtime.hpp"

namespace quillmoor::commands::source {

namespace {

using models::source::CloudProvider;
using Folders = nlohmann::ordered_json;

std::string failed(const cloud::types::CloudError& error) { return "Failed to list folders: " + error.display(); }

// Dropbox names a folder by its path, which is what its listing takes.
void add_dropbox_folders(Folders& out, const cloud::dropbox_api::DropboxListFolderResult& page) {
    for (const auto& entry : page.entries) {
        const auto* folder = std::get_if<cloud::dropbox_api::DropboxFolderMetadata>(&entry.metadata);
        if (!folder) continue;
        std::string id = folder->path_display.value_or(folder->path_lower.value_or(folder->name));
        out.push_back({{"id", std::move(id)}, {"name", folder->name}});
    }
}

asio::awaitable<CommandOutput> dropbox_folders(std::string token, std::string parent) {
    cloud::dropbox_api::DropboxClient client(std::move(token));
    auto listing = client.list_folder(std::move(parent), false);
    auto page = co_await std::move(listing);
    Folders out = Folders::array();
    for (;;) {
        if (!page) co_return std::unexpected(failed(page.error()));
        add_dropbox_folders(out, *page);
        if (!page->has_more) co_return out;
        auto next = client.list_folder_continue(page->cursor);
        page = co_await std::move(next);
    }
}

asio::awaitable<CommandOutput> onedrive_folders(std::string token, std::optional<std::string> parent) {
    cloud::graph_api::GraphClient client(std::move(token));
    auto listing = client.list_children(parent.value_or("root"));
    auto children = co_await std::move(listing);
    if (!children) co_return std::unexpected(failed(children.error()));
    Folders out = Folders::array();
    for (const auto& item : *children)
        if (item.folder && item.name) out.push_back({{"id", item.id}, {"name", *item.name}});
    co_return out;
}

asio::awaitable<CommandOutput> list_cloud_folders(CommandCall call) {
    CO_TRY_ASSIGN(auto id, source_id_arg(call, "sourceId"));
    CO_TRY_ASSIGN(auto parent, call.arg<std::optional<std::string>>("parentId"));
    CO_TRY_ASSIGN(auto work, cloud_work(call));
    CO_TRY_ASSIGN(auto source, stored_source(work.sync.db, id));
    const auto* cloud = source.cloud();
    if (!cloud) co_return std::unexpected("Source is not a cloud source");
    auto refreshing =
        cloud::accounts::get_refreshed_token(call.runtime(), cloud->account_id, cloud->provider, work.sync.tokens);
    auto token = co_await std::move(refreshing);
    if (!token) co_return std::unexpected(token.error());
    if (cloud->provider == CloudProvider::Dropbox) {
        auto listing = dropbox_folders(std::move(*token), parent.value_or(""));
        co_return co_await std::move(listing);
    }
    auto listing = onedrive_folders(std::move(*token), std::move(parent));
    co_return co_await std::move(listing);
}

} // namespace

void register_cloud_folder_commands(CommandRegistry& registry) {
    registry.add_catalogue("list_cloud_folders", list_cloud_folders);
}

} // namespace quillmoor::commands::source
