#pragma once

// The client of one Dropbox account through API v2. It keeps one access
// token and never refreshes it: callers build a new client for a new token.
// Requests may run at once; the client holds nothing that changes.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "cloud/cloud_error.hpp"
#include "cloud/download_place.hpp"
#include "cloud/dropbox/pages.hpp"
#include "cloud/dropbox/records.hpp"
#include "http/client.hpp"
#include "support/json.hpp"

namespace quillmoor::cloud::dropbox_api {

using types::CloudError;
template <class T> using Result = types::Result<T>;

// A 401 body: an expired or revoked token (AuthRequired) or one that lacks
// a scope (MissingPermission, naming it when Dropbox did). Logs the latter.
CloudError classify_unauthorized(std::string_view body, std::string_view operation);

// The "Dropbox-API-Arg" object of "/2/files/upload": "add" when an
// existing file must not be replaced, else "overwrite".
// The body of "/2/files/search_v2".
support::json::OrderedJson search_v2_body(const std::string& query, std::uint64_t max_matches,
                                          const std::optional<std::vector<std::string>>& extensions);

support::json::OrderedJson upload_api_arg(const std::string& path, bool must_not_replace);

// An argument object as header text: compact JSON with every character
// outside ASCII escaped, since a header carries ASCII only.
std::string api_arg_header_value(const support::json::OrderedJson& argument);

class DropboxClient {
public:
    explicit DropboxClient(std::string access_token);

    asio::awaitable<Result<DropboxUserInfo>> get_current_account() const;
    // The first page of a listing; "" is the account root.
    asio::awaitable<Result<DropboxListFolderResult>> list_folder(std::string path, bool recursive) const;
    asio::awaitable<Result<DropboxListFolderResult>> list_folder_continue(std::string cursor) const;
    // The answer of a page of the account's whole listing, not yet read:
    // the first page without a cursor, else the page after it.
    asio::awaitable<Result<http::Response>> change_answer(std::optional<std::string> cursor,
                                                          std::stop_token cancel = {}) const;
    // Such an answer read into changes; `continued` when it answered a
    // cursor. A stop asked for while it reads fails it as cancelled.
    static Result<ListFolderChanges> read_changes(const http::Response& answer, bool continued,
                                                  const std::stop_token& stop = {});
    asio::awaitable<Result<void>> delete_item(std::string path) const;
    asio::awaitable<Result<void>> move_item(std::string from_path, std::string to_path) const;
    // Streams the file into a new file of the private temporary folder
    // whose name ends with `name` (or at the path it gives); gives its path. The body must have the
    // size Dropbox-API-Result declares, or without one `listed_size`.
    asio::awaitable<Result<std::string>> download_file(std::string path, DownloadPlace name,
                                                       std::optional<std::uint64_t> listed_size = {},
                                                       std::stop_token cancel = {}) const;
    // "/2/files/upload" of one file whose bytes are read from `body` while
    // they are sent; "add" mode when `keep_existing`, else "overwrite".
    asio::awaitable<Result<DropboxFileMetadata>> upload_file(std::string path, http::FileBody body, bool keep_existing,
                                                             std::stop_token cancel = {}) const;
    asio::awaitable<Result<DropboxFolderMetadata>> create_folder(std::string path) const;
    // A server-side copy; gives the copy's entry, a file or a folder.
    asio::awaitable<Result<DropboxEntry>> copy_item(std::string from_path, std::string to_path) const;
    // The first page of a search of names and contents, at most `max_matches`
    // (Dropbox allows 1 to 1,000); a present, non-empty extension list
    // keeps only files with those extensions.
    asio::awaitable<Result<SearchV2Response>> search_v2(std::string query, std::uint64_t max_matches,
                                                        std::optional<std::vector<std::string>> extensions) const;
    asio::awaitable<Result<SearchV2Response>> search_continue_v2(std::string cursor) const;

    // Any other RPC: POSTs `body` (JSON text) to the API base + `path`
    // ("/files/get_metadata") with the bearer token; any answer is given back.
    asio::awaitable<http::Result<http::Response>> rpc(std::string_view path, std::string body,
                                                      std::stop_token cancel = {}) const;

    static CloudError map_error_response(const http::Response& response);
    static CloudError map_error_response_for(const http::Response& response, std::string_view operation);

    // The item's page on the Dropbox web site; needs no token.
    static std::string get_web_url(std::string_view path);

    const std::string& access_token() const { return m_access_token; }
    const std::string& api_base() const { return m_api_base; }
    const std::string& content_base() const { return m_content_base; }
    const http::Client& http_client() const { return m_http; }

private:
    asio::awaitable<Result<http::Response>> list_answer(std::string_view path, std::string body,
                                                        std::stop_token cancel = {}) const;
    asio::awaitable<Result<DropboxListFolderResult>> list_page(std::string_view path, std::string body,
                                                               std::string_view what) const;
    asio::awaitable<Result<SearchV2Response>> search_page(std::string_view path, std::string body,
                                                          std::string_view what) const;
    asio::awaitable<Result<void>> call_ignoring_body(std::string_view path, std::string body) const;

    std::string m_access_token;
    std::string m_api_base;     // the API host followed by "/2"
    std::string m_content_base; // the content host
    http::Client m_http;
};

} // namespace quillmoor::cloud::dropbox_api
