#include "commands/cloud_links.hpp"

#include "cloud/accounts/authenticated.hpp"
#include "cloud/dropbox/client.hpp"
#include "cloud/graph/client.hpp"
#include "commands/command_registry.hpp"
#include "persistence/sources/sources.hpp"
#include "support/json.hpp"
#include "support/runtime.hpp"

namespace quillmoor::commands::file {

namespace {

using cloud::types::CloudError;
using cloud::types::CloudErrorKind;
using models::source::CloudProvider;
using models::source::Source;

std::expected<Source, std::string> cloud_source(const persistence::store::Database& db, std::int64_t source_id) {
    auto source = persistence::sources::get_source(db, source_id);
    if (!source) return std::unexpected("Source not found or not a cloud source: " + source.error());
    if (!*source || !(*source)->cloud())
        return std::unexpected(std::string("Source not found or not a cloud source: Query returned no rows"));
    return std::move(**source);
}

// The webUrl of a 2xx answer.
cloud::types::Result<std::string> web_url_of(const http::Response& answer) {
    auto body = support::json::Json::parse(answer.body, nullptr, false);
    if (body.is_discarded()) return std::unexpected(CloudError::api(0, "Failed to parse response: invalid JSON"));
    if (!body.is_object() || !body.contains("webUrl") || !body["webUrl"].is_string())
        return std::unexpected(CloudError::api(0, "No webUrl in response"));
    return body["webUrl"].get<std::string>();
}

std::string link_message(const CloudError& error) {
    if (error.kind == CloudErrorKind::AuthRequired) return "Session expired. Please re-authenticate.";
    if (error.kind == CloudErrorKind::RateLimited) return "Rate limited. Please try again later.";
    return "Failed to get link: " + error.display();
}

asio::awaitable<std::expected<std::string, std::string>> onedrive_link(RemoteAccess access, std::string account_id,
                                                                       std::string remote_id) {
    auto signing_in = cloud::accounts::get_authenticated_onedrive_client(*access.runtime, account_id, access.tokens);
    auto client = co_await std::move(signing_in);
    if (!client) co_return std::unexpected(std::move(client.error()));
    http::Request request;
    request.url = onedrive_link_request(client->base(), remote_id);
    auto sending = client->send(std::move(request));
    auto answer = co_await std::move(sending);
    if (!answer) co_return std::unexpected(link_message(answer.error()));
    if (!answer->ok())
        co_return std::unexpected(link_message(cloud::graph_api::GraphClient::map_error_response(*answer)));
    auto link = web_url_of(*answer);
    if (!link) co_return std::unexpected(link_message(link.error()));
    co_return std::move(*link);
}

asio::awaitable<CommandOutput> get_cloud_file_link(CommandCall call) {
    CO_TRY_ASSIGN(auto path, call.arg<std::string>("path"));
    CO_TRY_ASSIGN(auto source_id, call.arg<std::int64_t>("sourceId"));
    CO_TRY_ASSIGN(auto remote_id, call.arg<std::string>("remoteId"));
    CO_TRY_ASSIGN(auto access, remote_access(call));
    auto resolving = resolve_cloud_file_link(std::move(access), source_id, std::move(remote_id), std::move(path));
    auto link = co_await std::move(resolving);
    if (!link) co_return std::unexpected(std::move(link.error()));
    co_return nlohmann::ordered_json(*link);
}

} // namespace

std::string dropbox_web_link(std::string_view path) {
    std::string encoded;
    std::size_t start = 0;
    if (!path.empty() && path.front() == '/') start = 1;
    for (;;) {
        auto slash = path.find('/', start);
        auto segment = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        encoded += "/" + cloud::graph_api::encode_path(segment);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return cloud::dropbox_api::DropboxClient::get_web_url(encoded);
}

std::string onedrive_link_request(std::string_view graph_base, std::string_view remote_id) {
    const std::string select = "?$select=webUrl";
    if (!remote_id.empty() && remote_id.front() == '/')
        return fmt::format("{}/me/drive/root:/{}{}", graph_base, cloud::graph_api::encode_path(remote_id), select);
    return fmt::format("{}/me/drive/items/{}{}", graph_base, cloud::graph_api::encode_path(remote_id), select);
}

asio::awaitable<std::expected<std::string, std::string>>
resolve_cloud_file_link(RemoteAccess access, std::int64_t source_id, std::string remote_id, std::string path) {
    auto read = [db = access.db, source_id] { return cloud_source(db, source_id); };
    auto reading = access.runtime->run_blocking(std::move(read));
    auto source = co_await std::move(reading);
    if (!source) co_return std::unexpected(std::move(source.error()));
    const auto& account = *source->cloud();
    if (account.provider == CloudProvider::Dropbox) co_return dropbox_web_link(path);
    auto linking = onedrive_link(std::move(access), account.account_id, std::move(remote_id));
    co_return co_await std::move(linking);
}

} // namespace quillmoor::commands::file

namespace quillmoor::commands {

void register_cloud_link_commands(CommandRegistry& registry) {
    registry.add_async("get_cloud_file_link", file::get_cloud_file_link);
}

} // namespace quillmoor::commands
