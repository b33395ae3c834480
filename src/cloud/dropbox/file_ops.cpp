// The Dropbox requests that change files: upload, folder creation and
// server-side copy.

#include "cloud/api_support.hpp"
#include "cloud/dropbox/client.hpp"
#include "support/error.hpp"

namespace quillmoor::cloud::dropbox_api {

namespace json = support::json;

namespace {

constexpr std::string_view CREATE_FOLDER_PATH = "/files/create_folder_v2";
constexpr std::string_view COPY_PATH = "/files/copy_v2";

// The copy's answer: {"metadata": entry}, the entry tagged file or folder.
DecodeResult<DropboxEntry> copied_entry(std::string_view body) {
    auto parsed = json::parse_strict(body);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    // The object test guards the member lookup. The tag inside the entry is left to
    // DropboxEntry::decode.
    if (!parsed->is_object() || !parsed->contains("metadata")) return std::unexpected("missing field `metadata`");
    return DropboxEntry::decode((*parsed)["metadata"]);
}

} // namespace

asio::awaitable<Result<DropboxFileMetadata>>
DropboxClient::upload_file(std::string path, http::FileBody body, bool keep_existing, std::stop_token cancel) const {
    http::Request request;
    request.method = "POST";
    request.url = m_content_base + "/2/files/upload";
    // The request body is the raw file content, so the path and the keep-existing choice travel as
    // JSON in the Dropbox-API-Arg header.
    request.headers = {api::bearer(m_access_token),
                       {"Content-Type", "application/octet-stream"},
                       {"Dropbox-API-Arg", api_arg_header_value(upload_api_arg(path, keep_existing))}};
    request.body = body;
    // Uploads get the content timeout, as the whole file has to be sent within it.
    request.total_timeout = api::CONTENT_TIMEOUT;
    request.cancel = std::move(cancel);
    auto answer = co_await m_http.send(std::move(request));
    // Failures are told apart in order: no answer, an error status, and a success whose body does
    // not decode. The last is reported with 0 in place of an HTTP status.
    if (!answer) co_return std::unexpected(api::network_error(answer.error()));
    if (!answer->ok()) co_return std::unexpected(map_error_response(*answer));
    auto metadata = decode_body<DropboxFileMetadata>(answer->body);
    if (!metadata)
        co_return std::unexpected(CloudError::api(0, "Failed to parse upload response: " + metadata.error()));
    co_return *std::move(metadata);
}

asio::awaitable<Result<DropboxFolderMetadata>> DropboxClient::create_folder(std::string path) const {
    // With autorename off, a name already taken is answered with an error, so a folder that was
    // created has exactly the requested path.
    std::string body = json::OrderedJson{{"path", path}, {"autorename", false}}.dump();
    auto answer = co_await rpc(CREATE_FOLDER_PATH, std::move(body));
    if (!answer) co_return std::unexpected(api::network_error(answer.error()));
    if (!answer->ok()) co_return std::unexpected(map_error_response(*answer));
    auto created = decode_body<CreateFolderResponse>(answer->body);
    if (!created)
        co_return std::unexpected(CloudError::api(0, "Failed to parse create_folder response: " + created.error()));
    co_return std::move(created->metadata);
}

asio::awaitable<Result<DropboxEntry>> DropboxClient::copy_item(std::string from_path, std::string to_path) const {
    // Autorename is off here as well: a conflict at the destination fails the copy and does not
    // produce a second name.
    std::string body = json::OrderedJson{
        {"from_path", from_path},
        {"to_path", to_path},
        {"autorename", false},
        {"allow_ownership_transfer",
         false}}.dump();
    auto answer = co_await rpc(COPY_PATH, std::move(body));
    if (!answer) co_return std::unexpected(api::network_error(answer.error()));
    if (!answer->ok()) co_return std::unexpected(map_error_response(*answer));
    // The answer wraps the entry in a "metadata" member and the entry can be a file or a folder,
    // so it goes through copied_entry and not a fixed record type.
    auto entry = copied_entry(answer->body);
    if (!entry) co_return std::unexpected(CloudError::api(0, "Failed to parse copy response: " + entry.error()));
    co_return *std::move(entry);
}

} // namespace quillmoor::cloud::dropbox_api
