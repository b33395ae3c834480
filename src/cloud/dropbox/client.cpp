/*
 * Turns typed calls into Dropbox API v2 POSTs, and their answers into records or CloudError
 * values. JSON calls go through rpc, which adds the bearer token and time limit; its callers here
 * turn a failed send into a network error and a non-success status into a mapped one before they
 * decode a body. Listings and searches come in pages: the first call sends a path or query, later
 * ones just the cursor. Downloads build their own request, because they use the content host and
 * carry their argument in a header.
 */
#include "cloud/dropbox/client.hpp"

#include "cloud/api_support.hpp"
#include "cloud/endpoints.hpp"
#include "support/error.hpp"
#include "support/log.hpp"

namespace quillmoor::cloud::dropbox_api {

namespace json = support::json;

namespace {

constexpr const char* LOGGER = "quillmoor_lib::cloud::dropbox_api";
// Named, not written into co_await expressions: g++ 12 mishandles literals there.
constexpr std::string_view ACCOUNT_PATH = "/users/get_current_account";
// The coroutines below take these as views, which copy no text; static storage keeps them valid
// however long a call stays suspended.
constexpr std::string_view LIST_PATH = "/files/list_folder";
constexpr std::string_view LIST_NAME = "list_folder";
constexpr std::string_view CONTINUE_PATH = "/files/list_folder/continue";
constexpr std::string_view CONTINUE_NAME = "list_folder/continue";
constexpr std::string_view DELETE_PATH = "/files/delete_v2";
constexpr std::string_view MOVE_PATH = "/files/move_v2";
constexpr std::string_view SEARCH_PATH = "/files/search_v2";
constexpr std::string_view SEARCH_NAME = "search_v2";
constexpr std::string_view SEARCH_CONTINUE_PATH = "/files/search/continue_v2";
constexpr std::string_view SEARCH_CONTINUE_NAME = "search continue";

// Keys keep the order they were written in. dump throws on text that is not valid UTF-8, so paths,
// queries and cursors must be UTF-8.
std::string compact(const json::OrderedJson& value) { return value.dump(); }

// A string member of an object value, when it is one.
const std::string* string_member(const Json& object, std::string_view key) {
    // The pointer returned refers into `object`, so it is usable only while that value lives
    // unchanged.
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// A decoded listing page, or the failure that names the call.
template <class Page> Result<Page> listing_read(DecodeResult<Page> page, std::string_view what) {
    // The status is 0 because the HTTP call itself succeeded; what failed is the decoding.
    if (!page)
        return std::unexpected(CloudError::api(0, fmt::format("Failed to parse {} response: {}", what, page.error())));
    return *std::move(page);
}

// The body of list_folder: deleted entries left out, mounted folders in.
std::string list_folder_body(const std::string& path, bool recursive) {
    json::OrderedJson body{{"path", path},
                           {"recursive", recursive},
                           {"include_deleted", false},
                           {"include_mounted_folders", true},
                           {"include_non_downloadable_files", false}};
    return compact(body);
}

// A cursor stands for the path and options of the listing that began it, so they are not sent
// again.
std::string continue_body(const std::string& cursor) { return compact(json::OrderedJson{{"cursor", cursor}}); }

// The file's size as the download's Dropbox-API-Result metadata gives it.
std::optional<std::uint64_t> declared_size(const http::Response& answer) {
    auto header = answer.header("Dropbox-API-Result");
    if (!header) return std::nullopt;
    auto metadata = json::parse_strict(*header);
    if (!metadata || !metadata->is_object()) return std::nullopt;
    auto size = metadata->find("size");
    // {"size": 1200} gives 1200, while -1, 12.5 or "1200" count as no declared size, just as a
    // missing header or unreadable metadata does.
    if (size == metadata->end() || !size->is_number_unsigned()) return std::nullopt;
    return size->get<std::uint64_t>();
}

} // namespace

// AuthRequired is the fallback: a body that does not decode, holds no error value or has another
// tag ends there. Only missing_scope is told apart, because connecting again does not add a scope
// that the app was never granted.
CloudError classify_unauthorized(std::string_view body, std::string_view operation) {
    auto record = decode_body<DropboxError>(body);
    if (!record || !record->error) return CloudError::of(types::CloudErrorKind::AuthRequired);
    // For example, the error {".tag": "missing_scope", "required_scope": "files.metadata.read"}
    // becomes a missing permission that names files.metadata.read, while the tag
    // "expired_access_token" becomes AuthRequired.
    const std::string* tag = string_member(*record->error, ".tag");
    if (!tag || *tag != "missing_scope") return CloudError::of(types::CloudErrorKind::AuthRequired);
    if (const std::string* scope = string_member(*record->error, "required_scope")) {
        support::log::get(LOGGER)->error("Dropbox rejected {}: token is missing the required scope \"{}\". Grant it "
                                         "in the Dropbox App Console; reconnecting will not resolve this.",
                                         operation, *scope);
        return CloudError::missing_permission(*scope);
    }
    support::log::get(LOGGER)->error("Dropbox rejected {} with missing_scope but named no scope. Raw error: {}",
                                     operation, record->error_summary);
    return CloudError::missing_permission(std::nullopt);
}

// `max_matches` is passed on unchanged, so the caller keeps it within the range Dropbox allows. An
// empty extension list is left out like an absent one and does not narrow the search.
json::OrderedJson search_v2_body(const std::string& query, std::uint64_t max_matches,
                                 const std::optional<std::vector<std::string>>& extensions) {
    json::OrderedJson options{
        {"max_results", max_matches}, {"filename_only", false}, {"file_status", json::OrderedJson{{".tag", "active"}}}};
    if (extensions && !extensions->empty()) options["file_extensions"] = *extensions;
    return json::OrderedJson{{"query", query},
                             {"options", std::move(options)},
                             {"match_field_options", json::OrderedJson{{"include_highlights", false}}}};
}

// With autorename off, an "add" that conflicts with a file already at the path fails instead of
// storing the upload under another name.
json::OrderedJson upload_api_arg(const std::string& path, bool must_not_replace) {
    // Keys in alphabetical order, as the header is documented.
    return json::OrderedJson{
        {"autorename", false}, {"mode", must_not_replace ? "add" : "overwrite"}, {"mute", false}, {"path", path}};
}

std::string api_arg_header_value(const json::OrderedJson& argument) { return argument.dump(-1, ' ', true); }

// Only the API base includes "/2"; rpc paths start after it, while URLs on the content host add
// "/2" themselves.
DropboxClient::DropboxClient(std::string access_token)
    : m_access_token(std::move(access_token)), m_api_base(endpoints::dropbox_api() + "/2"),
      m_content_base(endpoints::dropbox_content()), m_http(api::build_client()) {}

// An answer with an error status is still a value here, so callers must check ok() as well as the
// result.
asio::awaitable<http::Result<http::Response>> DropboxClient::rpc(std::string_view path, std::string body,
                                                                 std::stop_token cancel) const {
    http::Request request;
    request.method = "POST";
    // The path is copied before the send suspends, so its text must live until this coroutine
    // starts, which in asio is when it is awaited, not when it is called.
    request.url = m_api_base + std::string(path);
    request.headers = {api::bearer(m_access_token), {"Content-Type", "application/json"}};
    request.body = std::move(body);
    request.total_timeout = api::REQUEST_TIMEOUT;
    request.cancel = std::move(cancel);
    co_return co_await m_http.send(std::move(request));
}

asio::awaitable<Result<DropboxUserInfo>> DropboxClient::get_current_account() const {
    // This endpoint takes no argument, which a JSON request expresses as the text null.
    std::string body = "null";
    auto answer = co_await rpc(ACCOUNT_PATH, std::move(body));
    if (!answer) co_return std::unexpected(api::network_error(answer.error()));
    if (!answer->ok()) co_return std::unexpected(map_error_response(*answer));
    auto user = decode_body<DropboxUserInfo>(answer->body);
    if (!user) co_return std::unexpected(CloudError::api(0, "Failed to parse response: " + user.error()));
    co_return *std::move(user);
}

// Gives back the undecoded answer, so that list_page can decode it at once while the caller of
// change_answer may do so later through read_changes.
asio::awaitable<Result<http::Response>> DropboxClient::list_answer(std::string_view path, std::string body,
                                                                   std::stop_token cancel) const {
    auto answer = co_await rpc(path, std::move(body), std::move(cancel));
    if (!answer) co_return std::unexpected(api::network_error(answer.error()));
    if (!answer->ok()) co_return std::unexpected(map_error_response(*answer));
    co_return *std::move(answer);
}

asio::awaitable<Result<DropboxListFolderResult>> DropboxClient::list_page(std::string_view path, std::string body,
                                                                          std::string_view what) const {
    CO_TRY_ASSIGN(auto answer, co_await list_answer(path, std::move(body)));
    co_return listing_read(decode_list_folder_page(answer.body), what);
}

// The path is taken by value because the coroutine may run after the caller's own string is gone.
asio::awaitable<Result<DropboxListFolderResult>> DropboxClient::list_folder(std::string path, bool recursive) const {
    std::string text = list_folder_body(path, recursive);
    co_return co_await list_page(LIST_PATH, std::move(text), LIST_NAME);
}

asio::awaitable<Result<DropboxListFolderResult>> DropboxClient::list_folder_continue(std::string cursor) const {
    std::string text = continue_body(cursor);
    co_return co_await list_page(CONTINUE_PATH, std::move(text), CONTINUE_NAME);
}

// Whether there is a cursor decides both the body and the endpoint, and the two must agree.
// Without one, "" listed recursively covers the whole account.
asio::awaitable<Result<http::Response>> DropboxClient::change_answer(std::optional<std::string> cursor,
                                                                     std::stop_token cancel) const {
    std::string text = cursor ? continue_body(*cursor) : list_folder_body("", true);
    co_return co_await list_answer(cursor ? CONTINUE_PATH : LIST_PATH, std::move(text), std::move(cancel));
}

// `continued` does not affect decoding; it picks the call name used in a parse failure.
Result<ListFolderChanges> DropboxClient::read_changes(const http::Response& answer, bool continued,
                                                      const std::stop_token& stop) {
    auto page = decode_list_folder_changes(answer.body, stop);
    // Checked before the page itself, so a decode cut short is reported as cancelled and not as a
    // parse failure. A page that was complete when the stop came is dropped too.
    if (stop.stop_requested()) return std::unexpected(CloudError::of(types::CloudErrorKind::Cancelled));
    return listing_read(std::move(page), continued ? CONTINUE_NAME : LIST_NAME);
}

asio::awaitable<Result<SearchV2Response>> DropboxClient::search_page(std::string_view path, std::string body,
                                                                     std::string_view what) const {
    auto answer = co_await rpc(path, std::move(body));
    if (!answer) co_return std::unexpected(api::network_error(answer.error()));
    // Passing `what` names the search call in the log when a scope is missing; calls mapped by
    // map_error_response are logged as "a Dropbox request".
    if (!answer->ok()) co_return std::unexpected(map_error_response_for(*answer, what));
    auto page = decode_search_page(answer->body);
    if (!page)
        co_return std::unexpected(
            CloudError::api(0, fmt::format("Failed to parse {} response: {}", what, page.error())));
    co_return *std::move(page);
}

asio::awaitable<Result<SearchV2Response>>
DropboxClient::search_v2(std::string query, std::uint64_t max_matches,
                         std::optional<std::vector<std::string>> extensions) const {
    std::string text = compact(search_v2_body(query, max_matches, extensions));
    co_return co_await search_page(SEARCH_PATH, std::move(text), SEARCH_NAME);
}

asio::awaitable<Result<SearchV2Response>> DropboxClient::search_continue_v2(std::string cursor) const {
    std::string text = compact(json::OrderedJson{{"cursor", cursor}});
    co_return co_await search_page(SEARCH_CONTINUE_PATH, std::move(text), SEARCH_CONTINUE_NAME);
}

// Success is judged by the status alone; the metadata that Dropbox returns for the item is
// dropped.
asio::awaitable<Result<void>> DropboxClient::call_ignoring_body(std::string_view path, std::string body) const {
    auto answer = co_await rpc(path, std::move(body));
    if (!answer) co_return std::unexpected(api::network_error(answer.error()));
    if (!answer->ok()) co_return std::unexpected(map_error_response(*answer));
    co_return Result<void>{};
}

// Dropbox deletes a folder together with everything in it.
asio::awaitable<Result<void>> DropboxClient::delete_item(std::string path) const {
    std::string body = compact(json::OrderedJson{{"path", path}});
    co_return co_await call_ignoring_body(DELETE_PATH, std::move(body));
}

asio::awaitable<Result<void>> DropboxClient::move_item(std::string from_path, std::string to_path) const {
    // With autorename off, a taken target is an error. This matters because the answer's body is
    // dropped, so a changed name could not be reported to the caller.
    json::OrderedJson body{
        {"from_path", from_path}, {"to_path", to_path}, {"autorename", false}, {"allow_ownership_transfer", false}};
    std::string text = compact(body);
    co_return co_await call_ignoring_body(MOVE_PATH, std::move(text));
}

asio::awaitable<Result<std::string>> DropboxClient::download_file(std::string path, DownloadPlace name,
                                                                  std::optional<std::uint64_t> listed_size,
                                                                  std::stop_token cancel) const {
    http::Request request;
    request.method = "POST";
    request.url = m_content_base + "/2/files/download";
    // The argument travels in a header and the body stays empty, so the path needs the ASCII
    // escaping that rpc bodies do without.
    request.headers = {api::bearer(m_access_token),
                       {"Dropbox-API-Arg", api_arg_header_value(json::OrderedJson{{"path", path}})}};
    request.total_timeout = api::CONTENT_TIMEOUT;
    // The stored bytes, whatever Content-Encoding the file carries.
    request.decode_content = false;
    request.cancel = std::move(cancel);
    api::ErrorMapping mapping = [](const http::Response& r) { return map_error_response(r); };
    co_return co_await api::download_to_private_temp(m_http, std::move(request), std::move(name), std::move(mapping),
                                                     api::DownloadSize{declared_size, listed_size, "Dropbox"});
}

CloudError DropboxClient::map_error_response(const http::Response& response) {
    return map_error_response_for(response, "a Dropbox request");
}

// 401 and 429 are settled first because they have error kinds of their own. Everything else is
// logged and keeps its status: a 409, which Dropbox uses for failures such as a path not found,
// becomes an API error with status 409.
CloudError DropboxClient::map_error_response_for(const http::Response& response, std::string_view operation) {
    auto status = static_cast<std::uint16_t>(response.status);
    if (status == 401) return classify_unauthorized(api::body_text(response), operation);
    if (status == 429) return CloudError::rate_limited(api::retry_after_seconds(response.header("Retry-After")));
    api::log_error_body(LOGGER, "Dropbox", response);
    auto record = decode_body<DropboxError>(api::body_text(response));
    std::optional<std::string_view> summary;
    // `summary` is only a view, so `record` must stay alive until the message is built. A body
    // that does not decode leaves it empty, and the message is then made without Dropbox's text.
    if (record) summary = record->error_summary;
    return CloudError::api(status, api::provider_message(status, summary));
}

std::string DropboxClient::get_web_url(std::string_view path) {
    std::string home = endpoints::dropbox_website() + "/home";
    // "/docs/a.txt" and "docs/a.txt" both end in "/home/docs/a.txt"; the empty root path gives
    // "/home/".
    if (!path.empty() && path.front() == '/') return home + std::string(path);
    return home + "/" + std::string(path);
}

} // namespace quillmoor::cloud::dropbox_api
