#include "operations/cloud/items.hpp"

#include <fmt/format.h>

#include "operations/cloud/names.hpp"
#include "support/error.hpp"

namespace quillmoor::operations::cloud {

namespace {

std::string onedrive_created_path(const std::string& parent_ref, const std::string& name) {
    if (parent_ref.size() > 1 && parent_ref.front() == '/') return parent_ref + "/" + name;
    return "/" + name;
}

} // namespace

std::string dropbox_renamed_path(const std::string& item_ref, const std::string& new_name) {
    auto slash = item_ref.rfind('/');
    if (slash != std::string::npos && slash > 0) return item_ref.substr(0, slash) + "/" + new_name;
    return "/" + new_name;
}

asio::awaitable<Outcome<std::pair<std::string, std::string>>>
create_folder(support::Runtime& runtime, std::string account_id, std::string parent_ref, std::string folder_name,
              CloudProvider provider) {
    using Created = std::pair<std::string, std::string>;
    if (!is_safe_segment(folder_name))
        co_return std::unexpected(fmt::format("Failed to create cloud folder: '{}' is not a valid name", folder_name));
    if (provider == CloudProvider::Dropbox) {
        CO_TRY_ASSIGN(auto client, co_await get_authenticated_dropbox_client(runtime, std::move(account_id)));
        std::string path = is_root_ref(parent_ref) ? "/" + folder_name : parent_ref + "/" + folder_name;
        auto made = co_await client.create_folder(path);
        if (!made) co_return std::unexpected("Failed to create cloud folder: " + made.error().display());
        co_return Created{made->id, path};
    }
    CO_TRY_ASSIGN(auto client, co_await get_authenticated_onedrive_client(runtime, std::move(account_id)));
    std::string parent_id = parent_ref;
    if (parent_ref == "/") {
        parent_id = "root";
    } else if (parent_ref.size() > 1 && parent_ref.front() == '/') {
        auto parent = co_await client.get_item_by_path(parent_ref);
        if (!parent) co_return std::unexpected("Failed to resolve parent folder: " + parent.error().display());
        parent_id = parent->id;
    }
    auto made = co_await client.create_folder(parent_id, folder_name);
    if (!made) co_return std::unexpected("Failed to create cloud folder: " + made.error().display());
    // Under a parent given by id the path comes from the item's own parent
    // reference; "/{name}" would name a folder at the root instead.
    std::string name = made->name.value_or(folder_name);
    std::string path = onedrive_created_path(parent_ref, name);
    if (made->parent_reference && made->parent_reference->path) {
        const std::string& parent = *made->parent_reference->path;
        if (auto root = parent.find("root:"); root != std::string::npos) path = parent.substr(root + 5) + "/" + name;
    }
    co_return Created{made->id, path};
}

asio::awaitable<Outcome<void>> rename_file(support::Runtime& runtime, std::string account_id, std::string item_ref,
                                           std::string new_name, CloudProvider provider) {
    // A "/" would move the item rather than rename it.
    if (!is_safe_segment(new_name))
        co_return std::unexpected(fmt::format("Failed to rename cloud file: '{}' is not a valid name", new_name));
    quillmoor::cloud::types::Result<void> renamed;
    if (provider == CloudProvider::Dropbox) {
        CO_TRY_ASSIGN(auto client, co_await get_authenticated_dropbox_client(runtime, std::move(account_id)));
        std::string to = dropbox_renamed_path(item_ref, new_name);
        renamed = co_await client.move_item(std::move(item_ref), std::move(to));
    } else {
        CO_TRY_ASSIGN(auto client, co_await get_authenticated_onedrive_client(runtime, std::move(account_id)));
        // A folder known only by its path is looked up first.
        std::string id = item_ref;
        if (!item_ref.empty() && item_ref.front() == '/') {
            auto item = co_await client.get_item_by_path(item_ref);
            if (!item) co_return std::unexpected("Failed to resolve item: " + item.error().display());
            id = item->id;
        }
        renamed = co_await client.update_item(std::move(id), std::nullopt, std::move(new_name));
    }
    if (!renamed) co_return std::unexpected("Failed to rename cloud file: " + renamed.error().display());
    co_return Outcome<void>{};
}

asio::awaitable<Outcome<void>> delete_file(support::Runtime& runtime, std::string account_id, std::string item_ref,
                                           CloudProvider provider) {
    quillmoor::cloud::types::Result<void> deleted;
    if (provider == CloudProvider::Dropbox) {
        CO_TRY_ASSIGN(auto client, co_await get_authenticated_dropbox_client(runtime, std::move(account_id)));
        deleted = co_await client.delete_item(std::move(item_ref));
    } else {
        CO_TRY_ASSIGN(auto client, co_await get_authenticated_onedrive_client(runtime, std::move(account_id)));
        std::string id = item_ref;
        if (!item_ref.empty() && item_ref.front() == '/') {
            auto item = co_await client.get_item_by_path(item_ref);
            if (!item) co_return std::unexpected("Failed to resolve item: " + item.error().display());
            id = item->id;
        }
        deleted = co_await client.delete_item(std::move(id));
    }
    if (!deleted) co_return std::unexpected("Failed to delete cloud file: " + deleted.error().display());
    co_return Outcome<void>{};
}

asio::awaitable<DeletedItems> delete_files(support::Runtime& runtime, std::string account_id,
                                           std::vector<std::string> item_refs, CloudProvider provider) {
    DeletedItems out;
    std::optional<quillmoor::cloud::dropbox_api::DropboxClient> dropbox;
    std::optional<quillmoor::cloud::graph_api::GraphClient> graph;
    if (provider == CloudProvider::Dropbox) {
        auto client = co_await get_authenticated_dropbox_client(runtime, account_id);
        if (!client) co_return DeletedItems{0, client.error()};
        dropbox.emplace(std::move(*client));
    } else {
        auto client = co_await get_authenticated_onedrive_client(runtime, account_id);
        if (!client) co_return DeletedItems{0, client.error()};
        graph.emplace(std::move(*client));
    }
    for (std::string& ref : item_refs) {
        quillmoor::cloud::types::Result<void> deleted;
        if (dropbox) {
            deleted = co_await dropbox->delete_item(std::move(ref));
        } else {
            std::string id = ref;
            if (!ref.empty() && ref.front() == '/') {
                auto item = co_await graph->get_item_by_path(ref);
                if (!item) co_return DeletedItems{out.deleted, "Failed to resolve item: " + item.error().display()};
                id = item->id;
            }
            deleted = co_await graph->delete_item(std::move(id));
        }
        if (!deleted) co_return DeletedItems{out.deleted, "Failed to delete cloud file: " + deleted.error().display()};
        ++out.deleted;
    }
    co_return out;
}

} // namespace quillmoor::operations::cloud
