/*
 * Sends Microsoft Graph drive requests and turns the answers into records or a CloudError. Reads
 * go through get_ok, which builds a GET, passes it to send and maps a failing status; the body is
 * then decoded by the caller. Updates and deletions call send themselves and judge the status,
 * while downloads hand a complete request to a shared helper. Child listings follow the next links
 * to the end; delta and search calls fetch one page, and their caller passes the link back for the
 * next.
 */
#include "cloud/graph/client.hpp"

#include <fmt/format.h>

#include "cloud/api_support.hpp"
#include "cloud/endpoints.hpp"
#include "support/error.hpp"

namespace quillmoor::cloud::graph_api {

namespace {

constexpr const char* GRAPH_CLIENT_LOGGER = "quillmoor_lib::cloud::graph_api";
constexpr std::string_view CHILDREN_SELECT = "?$select=id,name,size,folder,file,parentReference";
// Holds path and query together and is appended to the base as it stands, whereas CHILDREN_SELECT
// is a query alone.
constexpr std::string_view DELTA_SELECT =
    "/me/drive/root/delta?$select=id,name,size,lastModifiedDateTime,file,folder,deleted,parentReference,root";

std::string children_url(std::string_view base, std::string_view item) {
    // The root forms are sorted out first: front() below needs a non-empty text, and "/" taken as
    // a path would leave nothing between the colons.
    if (item.empty() || item == "/" || item == "root")
        return fmt::format("{}/me/drive/root/children{}", base, CHILDREN_SELECT);
    // A leading slash marks a path, anything else an item id. "/Docs" becomes
    // "/me/drive/root:/Docs:/children", the second colon ending the path before the next segment.
    if (item.front() == '/')
        return fmt::format("{}/me/drive/root:/{}:/children{}", base, encode_path(item), CHILDREN_SELECT);
    return fmt::format("{}/me/drive/items/{}/children{}", base, item, CHILDREN_SELECT);
}

} // namespace

CloudError parse_failure(std::string_view what, const std::string& cause) {
    // Status 0 stands for no HTTP failure: the answer arrived with a good status but its body
    // could not be read.
    return CloudError::api(0, fmt::format("Failed to parse {}: {}", what, cause));
}

// Leading slashes go because the callers' formats already end in "root:/"; "/Docs" and "Docs" give
// the same result.
std::string encode_path(std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    return encode_component(path);
}

// Tells path from id by the leading slash, as children_url does, but has no case for the root:
// "root" is sent as an item id.
std::string item_addressing_url(std::string_view base, std::string_view item) {
    if (!item.empty() && item.front() == '/') return fmt::format("{}/me/drive/root:/{}", base, encode_path(item));
    return fmt::format("{}/me/drive/items/{}", base, item);
}

std::string drive_search_url(std::string_view base, std::string_view query, std::uint64_t top) {
    std::string quoted;
    for (char c : query) {
        quoted += c;
        // An apostrophe would end the quoted q='...' literal, so it is doubled: "it's" becomes
        // "it''s". This is done on the raw text, before encoding can change the character.
        if (c == '\'') quoted += c;
    }
    return fmt::format("{}/me/drive/root/search(q='{}')?$top={}&$select=id,name,size,lastModifiedDateTime,"
                       "parentReference,file",
                       base, encode_component(quoted), top);
}

// The base is read once here, so a later change of the environment does not reach an existing
// client.
GraphClient::GraphClient(std::string access_token)
    : m_access_token(std::move(access_token)), m_base(endpoints::graph_base()), m_http(api::build_client()) {}

asio::awaitable<Result<http::Response>> GraphClient::send(http::Request request) const {
    // Comes before the token is attached, because the URL may be a link taken from an earlier
    // answer and not one built on m_base. A refused link is never requested.
    if (!api::token_may_go_to(request.url, m_base)) co_return std::unexpected(api::foreign_link(request.url));
    request.headers.push_back(api::bearer(m_access_token));
    if (!request.total_timeout) request.total_timeout = api::REQUEST_TIMEOUT;
    auto answer = co_await m_http.send(std::move(request));
    // Covers a request that got no answer. An answer with a failing status is returned as a
    // success, so callers of send must check the status themselves.
    if (!answer) co_return std::unexpected(api::network_error(answer.error()));
    co_return *std::move(answer);
}

asio::awaitable<Result<http::Response>> GraphClient::get_ok(std::string url, std::stop_token cancel) const {
    http::Request request;
    request.url = std::move(url);
    request.cancel = std::move(cancel);
    CO_TRY_ASSIGN(auto answer, co_await send(std::move(request)));
    if (!answer.ok()) co_return std::unexpected(map_error_response(answer));
    co_return answer;
}

asio::awaitable<Result<MeResponse>> GraphClient::get_me() const {
    std::string url = m_base + "/me";
    CO_TRY_ASSIGN(auto answer, co_await get_ok(std::move(url)));
    auto me = decode_body<MeResponse>(answer.body);
    if (!me) co_return std::unexpected(parse_failure("response", me.error()));
    co_return *std::move(me);
}

// Gathers all pages in memory before returning; a failure on a later page discards the items
// already collected.
asio::awaitable<Result<std::vector<DriveItem>>> GraphClient::list_children(std::string item) const {
    std::vector<DriveItem> items;
    std::optional<std::string> url = children_url(m_base, item);
    while (url) {
        std::string address = *url;
        CO_TRY_ASSIGN(auto answer, co_await get_ok(std::move(address)));
        auto page = decode_children_page(answer.body);
        if (!page) co_return std::unexpected(parse_failure("response", page.error()));
        std::move(page->items.begin(), page->items.end(), std::back_inserter(items));
        // The link is requested as it came, with no select added, and a page without one ends the
        // loop.
        url = std::move(page->next_link);
    }
    co_return items;
}

// Always addresses by path, so a text without a leading slash is still not taken for an id.
asio::awaitable<Result<DriveItem>> GraphClient::get_item_by_path(std::string path) const {
    std::string url = fmt::format("{}/me/drive/root:/{}", m_base, encode_path(path));
    CO_TRY_ASSIGN(auto answer, co_await get_ok(std::move(url)));
    auto item = decode_body<DriveItem>(answer.body);
    if (!item) co_return std::unexpected(parse_failure("item", item.error()));
    co_return *std::move(item);
}

asio::awaitable<Result<void>> GraphClient::update_item(std::string item, std::optional<std::string> new_parent_id,
                                                       std::optional<std::string> new_name) const {
    http::Request request;
    request.method = "PATCH";
    request.url = item_addressing_url(m_base, item);
    request.headers = {{"Content-Type", "application/json"}};
    // One PATCH carries a move, a rename or both, depending on which of the two values are given.
    request.body = item_update_body(new_parent_id, new_name).dump();
    CO_TRY_ASSIGN(auto answer, co_await send(std::move(request)));
    if (!answer.ok()) co_return std::unexpected(map_error_response(answer));
    co_return Result<void>{};
}

asio::awaitable<Result<void>> GraphClient::delete_item(std::string item_id) const {
    http::Request request;
    request.method = "DELETE";
    request.url = fmt::format("{}/me/drive/items/{}", m_base, item_id);
    CO_TRY_ASSIGN(auto answer, co_await send(std::move(request)));
    // Narrower than ok(): another success status, such as 202, is reported as an error.
    if (answer.status != 200 && answer.status != 204) co_return std::unexpected(map_error_response(answer));
    co_return Result<void>{};
}

asio::awaitable<Result<std::string>> GraphClient::download_file(std::string item_id, DownloadPlace name,
                                                                std::optional<std::uint64_t> listed_size,
                                                                std::stop_token cancel) const {
    http::Request request;
    request.url = fmt::format("{}/me/drive/items/{}/content", m_base, item_id);
    // This request does not pass through send, so the token and the timeout are set here; its
    // address is built on m_base, not taken from a link.
    request.headers = {api::bearer(m_access_token)};
    request.total_timeout = api::CONTENT_TIMEOUT;
    request.decode_content = false;
    // The answer is a redirect to a pre-signed address elsewhere; the
    // transport follows it without the Authorization header.
    request.redirects = http::RedirectPolicy::Follow;
    request.cancel = std::move(cancel);
    // Lets the shared download helper report failing answers in the same terms as the other calls
    // of this client.
    api::ErrorMapping mapping = [](const http::Response& r) { return map_error_response(r); };
    co_return co_await api::download_to_private_temp(m_http, std::move(request), std::move(name), std::move(mapping),
                                                     api::DownloadSize{{}, listed_size, "OneDrive"});
}

asio::awaitable<Result<DeltaResponse>> GraphClient::fetch_delta(std::optional<std::string> link) const {
    // Without a link a new delta run begins at the drive root; a given link is used whole, its
    // query included.
    std::string url = link ? *link : m_base + std::string(DELTA_SELECT);
    CO_TRY_ASSIGN(auto answer, co_await get_ok(std::move(url)));
    auto page = decode_delta_page(answer.body);
    if (!page) co_return std::unexpected(parse_failure("delta response", page.error()));
    co_return *std::move(page);
}

// Makes the same request as fetch_delta but returns the answer undecoded, so that
// read_delta_changes can do the reading as a separate step with its own stop token.
asio::awaitable<Result<http::Response>> GraphClient::delta_answer(std::optional<std::string> link,
                                                                  std::stop_token cancel) const {
    std::string url = link ? *link : m_base + std::string(DELTA_SELECT);
    co_return co_await get_ok(std::move(url), std::move(cancel));
}

Result<DeltaChanges> GraphClient::read_delta_changes(const http::Response& answer, const std::stop_token& stop) {
    auto page = decode_delta_changes(answer.body, stop);
    // Checked before the page's own error, since a read ended by the stop would otherwise be
    // reported as a parse failure. A page read in full is dropped too if the stop came by then.
    if (stop.stop_requested()) return std::unexpected(CloudError::of(types::CloudErrorKind::Cancelled));
    if (!page) return std::unexpected(parse_failure("delta response", page.error()));
    return *std::move(page);
}

asio::awaitable<Result<DriveItemSearchResponse>> GraphClient::search_drive(std::string query, std::uint64_t top,
                                                                           std::optional<std::string> next_link) const {
    // With a next link, query and top are ignored, as the link stands for the whole request.
    std::string url = next_link ? *next_link : drive_search_url(m_base, query, top);
    CO_TRY_ASSIGN(auto answer, co_await get_ok(std::move(url)));
    auto page = decode_search_page(answer.body);
    if (!page) co_return std::unexpected(parse_failure("search response", page.error()));
    co_return *std::move(page);
}

// Sign-in and rate-limit answers are settled by status alone, their bodies neither logged nor
// decoded. Other statuses, say 404, are logged and keep their number in the error.
CloudError GraphClient::map_error_response(const http::Response& response) {
    auto status = static_cast<std::uint16_t>(response.status);
    if (status == 401) return CloudError::of(types::CloudErrorKind::AuthRequired);
    if (status == 429) return CloudError::rate_limited(api::retry_after_seconds(response.header("Retry-After")));
    api::log_error_body(GRAPH_CLIENT_LOGGER, "Microsoft Graph", response);
    auto record = decode_body<GraphError>(api::body_text(response));
    std::optional<std::string_view> summary;
    // A body that does not decode leaves the summary empty, and the message is then made with the
    // status alone. The view borrows from record, which must outlive the call below.
    if (record) summary = record->message;
    return CloudError::api(status, api::provider_message(status, summary));
}

} // namespace quillmoor::cloud::graph_api
