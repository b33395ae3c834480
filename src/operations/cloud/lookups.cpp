#include "operations/cloud/lookups.hpp"

#include <fmt/format.h>

#include "cloud/api_support.hpp"
#include "cloud/rfc3339.hpp"
#include "support/log.hpp"

namespace quillmoor::operations::cloud {

namespace dropbox_api = quillmoor::cloud::dropbox_api;
namespace graph_api = quillmoor::cloud::graph_api;
namespace api = quillmoor::cloud::api;
using quillmoor::cloud::types::CloudError;
using quillmoor::cloud::types::CloudErrorKind;
template <class T> using CloudResult = quillmoor::cloud::types::Result<T>;

namespace {

constexpr std::string_view GET_METADATA_PATH = "/files/get_metadata";
constexpr std::string_view GET_METADATA_NAME = "files/get_metadata";

std::string child_path(const std::string& parent, const std::string& name) {
    return is_root_ref(parent) ? "/" + name : parent + "/" + name;
}

std::optional<CloudItem> item_from_dropbox(const dropbox_api::DropboxEntry& entry) {
    auto id_of = [](const auto& m) { return m.path_display ? *m.path_display : m.path_lower.value_or(""); };
    if (auto* file = std::get_if<dropbox_api::DropboxFileMetadata>(&entry.metadata))
        return CloudItem{id_of(*file), file->name, false, file->size};
    if (auto* folder = std::get_if<dropbox_api::DropboxFolderMetadata>(&entry.metadata))
        return CloudItem{id_of(*folder), folder->name, true, std::nullopt};
    return std::nullopt;
}

asio::awaitable<Outcome<std::vector<CloudItem>>> list_dropbox(const dropbox_api::DropboxClient& client,
                                                              std::string folder) {
    std::vector<CloudItem> items;
    auto page = co_await client.list_folder(std::move(folder), false);
    if (!page) co_return std::unexpected("Failed to list folder children: " + page.error().display());
    while (true) {
        for (const auto& entry : page->entries)
            if (auto item = item_from_dropbox(entry)) items.push_back(std::move(*item));
        if (!page->has_more) break;
        std::string cursor = page->cursor;
        page = co_await client.list_folder_continue(std::move(cursor));
        if (!page) co_return std::unexpected("Failed to continue listing folder: " + page.error().display());
    }
    co_return items;
}

asio::awaitable<Outcome<std::vector<CloudItem>>> list_onedrive(const graph_api::GraphClient& client,
                                                               std::string folder) {
    auto children = co_await client.list_children(std::move(folder));
    if (!children) co_return std::unexpected("Failed to list folder children: " + children.error().display());
    std::vector<CloudItem> items;
    for (auto& child : *children)
        if (child.name) items.push_back(CloudItem{child.id, *child.name, child.folder, child.size});
    co_return items;
}

// Dropbox's get_metadata answer by status; `absent` is what a not_found 409 gives.
CloudResult<std::optional<http::Response>> dropbox_metadata_answer(const http::Response& answer,
                                                                   bool not_found_is_error) {
    if (answer.status == 200) return std::optional<http::Response>(answer);
    if (answer.status == 401)
        return std::unexpected(dropbox_api::DropboxClient::map_error_response_for(answer, GET_METADATA_NAME));
    if (answer.status == 429) return std::unexpected(CloudError::rate_limited(std::nullopt));
    if (answer.status == 409 && api::body_text(answer).find("not_found") != std::string::npos) {
        if (not_found_is_error) return std::unexpected(CloudError::of(CloudErrorKind::ItemNotFound));
        return std::optional<http::Response>();
    }
    return std::unexpected(dropbox_api::DropboxClient::map_error_response_for(answer, GET_METADATA_NAME));
}

asio::awaitable<CloudResult<std::optional<CloudFileMetadata>>>
dropbox_file_metadata(const dropbox_api::DropboxClient& client, std::string path) {
    std::string body = support::json::OrderedJson{{"path", path}}.dump();
    auto sent = co_await client.rpc(GET_METADATA_PATH, std::move(body));
    if (!sent) co_return std::unexpected(api::network_error(sent.error()));
    auto answer = dropbox_metadata_answer(*sent, false);
    if (!answer) co_return std::unexpected(answer.error());
    if (!*answer) co_return std::optional<CloudFileMetadata>();
    auto file = dropbox_api::decode_body<dropbox_api::DropboxFileMetadata>((*answer)->body);
    if (!file) {
        support::log::get("quillmoor_lib::cloud::dropbox_api")
            ->debug("entry exists but is not file-shaped: {}", file.error());
        co_return std::optional<CloudFileMetadata>(CloudFileMetadata{});
    }
    co_return std::optional<CloudFileMetadata>(
        CloudFileMetadata{file->size, quillmoor::cloud::parse_rfc3339(file->client_modified).value_or(0)});
}

std::string graph_item_url(std::string_view base, const std::string& folder, const std::string& name) {
    std::string encoded = graph_api::encode_path(name);
    if (is_root_ref(folder)) return fmt::format("{}/me/drive/root:/{}", base, encoded);
    if (folder.front() == '/')
        return fmt::format("{}/me/drive/root:/{}/{}", base, graph_api::encode_path(folder), encoded);
    return fmt::format("{}/me/drive/items/{}:/{}", base, folder, encoded);
}

asio::awaitable<CloudResult<std::optional<CloudFileMetadata>>>
onedrive_file_metadata(const graph_api::GraphClient& client, const std::string& folder, const std::string& name) {
    http::Request request;
    request.url = graph_item_url(client.base(), folder, name);
    auto answer = co_await client.send(std::move(request));
    if (!answer) co_return std::unexpected(answer.error());
    if (answer->status == 404) co_return std::optional<CloudFileMetadata>();
    if (answer->status == 401) co_return std::unexpected(CloudError::of(CloudErrorKind::AuthRequired));
    if (answer->status == 429)
        co_return std::unexpected(CloudError::rate_limited(api::retry_after_seconds(answer->header("Retry-After"))));
    if (answer->status != 200) co_return std::unexpected(graph_api::GraphClient::map_error_response(*answer));
    auto item = graph_api::decode_body<graph_api::DriveItem>(answer->body);
    if (!item) {
        support::log::get("quillmoor_lib::cloud::graph_api")
            ->debug("item exists but its metadata did not parse: {}", item.error());
        co_return std::optional<CloudFileMetadata>(CloudFileMetadata{});
    }
    std::int64_t modified = 0;
    if (item->last_modified_date_time)
        modified = quillmoor::cloud::parse_rfc3339(*item->last_modified_date_time).value_or(0);
    co_return std::optional<CloudFileMetadata>(CloudFileMetadata{item->size.value_or(0), modified});
}

const char* FILE_NOT_FOLDER = "'{}' exists but is a file, not a folder";

asio::awaitable<Outcome<std::optional<CloudFolderMetadata>>> dropbox_folder(const dropbox_api::DropboxClient& client,
                                                                            std::string path, const std::string& name) {
    std::string body = support::json::OrderedJson{{"path", path}}.dump();
    auto sent = co_await client.rpc(GET_METADATA_PATH, std::move(body));
    if (!sent)
        co_return std::unexpected("Failed to check folder existence: " + api::network_error(sent.error()).display());
    auto answer = dropbox_metadata_answer(*sent, true);
    if (!answer && answer.error().kind == CloudErrorKind::ItemNotFound) co_return std::optional<CloudFolderMetadata>();
    if (!answer) co_return std::unexpected("Failed to check folder existence: " + answer.error().display());
    auto parsed = support::json::parse_strict((*answer)->body);
    if (!parsed)
        co_return std::unexpected("Failed to check folder existence: " +
                                  CloudError::api(0, "Failed to parse response: " + parsed.error()).display());
    if (!parsed->is_object() || parsed->value(".tag", support::json::Json()) != "folder")
        co_return std::unexpected(fmt::format(fmt::runtime(FILE_NOT_FOLDER), name));
    std::string id;
    if (parsed->contains("id") && (*parsed)["id"].is_string()) id = (*parsed)["id"].get<std::string>();
    co_return std::optional<CloudFolderMetadata>(CloudFolderMetadata{std::move(id), std::move(path)});
}

asio::awaitable<Outcome<std::optional<CloudFolderMetadata>>>
onedrive_folder(const graph_api::GraphClient& client, std::string parent, std::string path, const std::string& name) {
    if (is_root_ref(parent) || parent.front() == '/') {
        auto item = co_await client.get_item_by_path(path);
        if (!item) {
            const CloudError& e = item.error();
            if (e.kind == CloudErrorKind::ItemNotFound || (e.kind == CloudErrorKind::Api && e.status == 404))
                co_return std::optional<CloudFolderMetadata>();
            co_return std::unexpected("Failed to check folder existence: " + e.display());
        }
        if (!item->folder) co_return std::unexpected(fmt::format(fmt::runtime(FILE_NOT_FOLDER), name));
        co_return std::optional<CloudFolderMetadata>(CloudFolderMetadata{item->id, std::move(path)});
    }
    auto children = co_await client.list_children(std::move(parent));
    if (!children) co_return std::unexpected("Failed to list folder children: " + children.error().display());
    for (const auto& child : *children)
        if (child.folder && child.name && *child.name == name)
            co_return std::optional<CloudFolderMetadata>(CloudFolderMetadata{child.id, "/" + name});
    co_return std::optional<CloudFolderMetadata>();
}

} // namespace

asio::awaitable<Outcome<std::vector<CloudItem>>> list_folder_children(support::Runtime& runtime, std::string account_id,
                                                                      std::string folder, CloudProvider provider) {
    if (provider == CloudProvider::Dropbox) {
        CO_TRY_ASSIGN(auto client, co_await get_authenticated_dropbox_client(runtime, std::move(account_id)));
        co_return co_await list_dropbox(client, std::move(folder));
    }
    CO_TRY_ASSIGN(auto client, co_await get_authenticated_onedrive_client(runtime, std::move(account_id)));
    co_return co_await list_onedrive(client, std::move(folder));
}

asio::awaitable<Outcome<std::optional<CloudFileMetadata>>> file_metadata_in_folder(support::Runtime& runtime,
                                                                                   std::string account_id,
                                                                                   std::string folder, std::string name,
                                                                                   CloudProvider provider) {
    CloudResult<std::optional<CloudFileMetadata>> found;
    if (provider == CloudProvider::Dropbox) {
        CO_TRY_ASSIGN(auto client, co_await get_authenticated_dropbox_client(runtime, std::move(account_id)));
        found = co_await dropbox_file_metadata(client, child_path(folder, name));
    } else {
        CO_TRY_ASSIGN(auto client, co_await get_authenticated_onedrive_client(runtime, std::move(account_id)));
        found = co_await onedrive_file_metadata(client, folder, name);
    }
    if (!found) co_return std::unexpected("Failed to check folder contents: " + found.error().display());
    co_return *found;
}

asio::awaitable<Outcome<bool>> file_exists_in_folder(support::Runtime& runtime, std::string account_id,
                                                     std::string folder, std::string name, CloudProvider provider) {
    CO_TRY_ASSIGN(auto found, co_await file_metadata_in_folder(runtime, std::move(account_id), std::move(folder),
                                                               std::move(name), provider));
    co_return found.has_value();
}

asio::awaitable<Outcome<bool>> folder_exists_in_folder(support::Runtime& runtime, std::string account_id,
                                                       std::string folder, std::string name, CloudProvider provider) {
    co_return co_await file_exists_in_folder(runtime, std::move(account_id), std::move(folder), std::move(name),
                                             provider);
}

asio::awaitable<Outcome<std::optional<CloudFolderMetadata>>>
get_folder_metadata_if_exists(support::Runtime& runtime, std::string account_id, std::string parent, std::string name,
                              CloudProvider provider) {
    std::string path = child_path(parent, name);
    if (provider == CloudProvider::Dropbox) {
        CO_TRY_ASSIGN(auto client, co_await get_authenticated_dropbox_client(runtime, std::move(account_id)));
        co_return co_await dropbox_folder(client, std::move(path), name);
    }
    CO_TRY_ASSIGN(auto client, co_await get_authenticated_onedrive_client(runtime, std::move(account_id)));
    co_return co_await onedrive_folder(client, std::move(parent), std::move(path), name);
}

} // namespace quillmoor::operations::cloud
