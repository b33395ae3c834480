#pragma once

// The client of one OneDrive account through Microsoft Graph v1.0. It keeps
// one access token and never refreshes it. Links the service hands back
// (next pages, delta links) are followed only on the Graph origin the
// client was built for, so the token goes nowhere else.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "cloud/api_support.hpp"
#include "cloud/cloud_error.hpp"
#include "cloud/graph/pages.hpp"
#include "cloud/graph/records.hpp"
#include "http/client.hpp"

namespace quillmoor::cloud::graph_api {

using types::CloudError;
template <class T> using Result = types::Result<T>;

// A path without its leading slashes, every byte but A-Z a-z 0-9 - . _ ~
// percent-encoded ("/Documents/Q1 Report.docx" gives "Documents%2FQ1%20Report.docx").
std::string encode_path(std::string_view path);
using api::encode_component;

// "{base}/me/drive/root:/{encoded}" for an item text that begins with "/",
// else "{base}/me/drive/items/{id}" with the id as given.
std::string item_addressing_url(std::string_view base, std::string_view item);

// The first page of a drive search: "{base}/me/drive/root/search(q='{}')"
// with the query as an OData string (a single quote doubled), then
// percent-encoded, and "$top" items of the fields a search hit needs.
std::string drive_search_url(std::string_view base, std::string_view query, std::uint64_t top);

// A reply that did not decode: "Failed to parse {what}: {cause}" as an API error.
CloudError parse_failure(std::string_view what, const std::string& cause);

// The largest file sent in one PUT; larger ones go through a session.
inline constexpr std::uint64_t SIMPLE_UPLOAD_LIMIT = 4 * 1024 * 1024;
inline constexpr std::uint64_t UPLOAD_CHUNK = 10 * 1024 * 1024;

// How long a copy monitor is waited for: before the first poll, before
// each later one, and how many polls there are.
struct CopyPolling {
    std::chrono::milliseconds first{500};
    std::chrono::milliseconds later{1000};
    int attempts = 30;
};

// The upload address of a file `name` in `folder` followed by `suffix`
// (":/content" or ":/createUploadSession").
std::string upload_address(std::string_view base, std::string_view folder, std::string_view name,
                           std::string_view suffix);

class GraphClient {
public:
    explicit GraphClient(std::string access_token);

    asio::awaitable<Result<MeResponse>> get_me() const;
    // Every page of a folder's children: "", "/" and "root" name the root,
    // a text beginning with "/" a path, anything else an item id.
    asio::awaitable<Result<std::vector<DriveItem>>> list_children(std::string item) const;
    asio::awaitable<Result<DriveItem>> get_item_by_path(std::string path) const;
    asio::awaitable<Result<void>> update_item(std::string item, std::optional<std::string> new_parent_id,
                                              std::optional<std::string> new_name) const;
    asio::awaitable<Result<void>> delete_item(std::string item_id) const;
    // Streams the file into a new file of the private temporary folder
    // whose name ends with `name` (or at the path it gives); gives its path. Graph declares no size of
    // its own: the body must have `listed_size` when it is known.
    asio::awaitable<Result<std::string>> download_file(std::string item_id, DownloadPlace name,
                                                       std::optional<std::uint64_t> listed_size = {},
                                                       std::stop_token cancel = {}) const;
    // Uploads `size` bytes of `fd` as `name` into `folder` ("", "/" or
    // "root", a path beginning with "/", else an item id): one PUT up to
    // SIMPLE_UPLOAD_LIMIT, an upload session above. The bytes are read from
    // the file while they are sent.
    asio::awaitable<Result<DriveItem>> upload_file(std::string folder, std::string name, int fd, std::uint64_t size,
                                                   bool keep_existing, std::stop_token cancel = {}) const;
    asio::awaitable<Result<DriveItem>> simple_upload(std::string content_url, http::FileBody body, bool keep_existing,
                                                     std::stop_token cancel = {}) const;
    // Opens a session at `session_url` and sends the file in chunks to its
    // pre-authenticated upload address, which never gets the token.
    asio::awaitable<Result<DriveItem>> resumable_upload(std::string session_url, int fd, std::uint64_t total,
                                                        bool keep_existing, std::stop_token cancel = {}) const;
    // A new folder under a parent id ("", "/" and "root" the root).
    asio::awaitable<Result<DriveItem>> create_folder(std::string parent_id, std::string name) const;
    // A server-side copy, followed through its monitor when it runs late.
    asio::awaitable<Result<DriveItem>> copy_item(std::string item_id, std::string folder_id,
                                                 std::optional<std::string> new_name) const;
    // Polls a copy monitor without credentials until the copy ends; gives the copied item.
    asio::awaitable<Result<DriveItem>> poll_copy_completion(std::string monitor_url) const;
    asio::awaitable<Result<DriveItem>> get_item_by_id(std::string item_id) const;
    // One delta page: the first of a new listing without a link, else the
    // stored delta link or next link, requested unchanged.
    asio::awaitable<Result<DeltaResponse>> fetch_delta(std::optional<std::string> link) const;
    // The answer of such a page, not yet read.
    asio::awaitable<Result<http::Response>> delta_answer(std::optional<std::string> link,
                                                         std::stop_token cancel = {}) const;
    // Such an answer read into changes, as the sync takes it. A stop asked
    // for while it reads fails it as cancelled.
    static Result<DeltaChanges> read_delta_changes(const http::Response& answer, const std::stop_token& stop = {});

    // One page of a drive search: the first without a link, else the
    // "@odata.nextLink" of the previous page, which must stay on the Graph origin.
    asio::awaitable<Result<DriveItemSearchResponse>> search_drive(std::string query, std::uint64_t top,
                                                                  std::optional<std::string> next_link) const;

    // Any other request with the bearer token; a URL off the Graph origin
    // is refused before anything is sent.
    asio::awaitable<Result<http::Response>> send(http::Request request) const;

    static CloudError map_error_response(const http::Response& response);

    // Shorter waits for tests.
    void set_copy_polling(CopyPolling polling) { m_polling = polling; }

    const std::string& access_token() const { return m_access_token; }
    const std::string& base() const { return m_base; }
    const http::Client& http_client() const { return m_http; }

private:
    asio::awaitable<Result<http::Response>> get_ok(std::string url, std::stop_token cancel = {}) const;

    std::string m_access_token;
    std::string m_base;
    http::Client m_http;
    CopyPolling m_polling;
};

} // namespace quillmoor::cloud::graph_api
