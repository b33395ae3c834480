// The Graph requests that change files: uploads (simple and by session),
// folder creation, server-side copy with its monitor, and item reads.

#include <algorithm>
#include <cctype>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <sys/stat.h>

#include "cloud/api_support.hpp"
#include "cloud/drive/drive.hpp"
#include "cloud/graph/client.hpp"
#include "http/url.hpp"
#include "support/error.hpp"
#include "support/log.hpp"

namespace quillmoor::cloud::graph_api {

namespace json = support::json;

namespace {

constexpr const char* LOGGER = "quillmoor_lib::cloud::graph_api";
// Limits a single poll request, not the whole wait for a copy, which CopyPolling governs.
constexpr std::chrono::seconds POLL_TIMEOUT{30};

// A header value that may be requested: visible ASCII and tabs only.
std::optional<std::string> visible_location(const http::Response& answer) {
    auto location = answer.header("Location");
    if (!location || location->empty()) return std::nullopt;
    // A space is refused too, as it lies below "!". Bytes above ASCII fail whether char is signed
    // (they are negative) or unsigned (they exceed "~").
    for (char c : *location)
        if (c != '\t' && (c < '!' || c > '~')) return std::nullopt;
    return std::string(*location);
}

// The item id a Graph resource address names ("…/items/{id}"), if any.
std::optional<std::string> item_id_in(std::string_view url) {
    auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return std::nullopt;
    auto path_start = url.find('/', scheme_end + 3);
    if (path_start == std::string_view::npos) return std::nullopt;
    std::string_view path = url.substr(path_start);
    // Query and fragment are cut before the search, so the "/items/" in "/monitor?from=/items/X"
    // is not taken for the item.
    if (auto query = path.find_first_of("?#"); query != std::string_view::npos) path = path.substr(0, query);
    auto at = path.rfind("/items/");
    if (at == std::string_view::npos) return std::nullopt;
    // The 7 is the length of "/items/". The last occurrence is used, and whatever follows the id,
    // such as "/content", is dropped.
    std::string_view id = path.substr(at + 7);
    if (auto end = id.find('/'); end != std::string_view::npos) id = id.substr(0, end);
    // The id goes into a Graph address: only the characters ids are made of.
    if (id.empty() || id == "." || id == "..") return std::nullopt;
    // The cast to unsigned char is required, since isalnum is undefined for negative values other
    // than EOF.
    for (char c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '!' && c != '-' && c != '_' && c != '.' && c != ':')
            return std::nullopt;
    return std::string(id);
}

// A separate client for copy monitors. Redirects are off so that a 303 reaches
// poll_copy_completion, which must look at the target before anything is requested from it. A
// client that cannot be built ends the process, so callers have no error to handle.
http::Client poll_client() {
    http::ClientOptions options;
    options.connect_timeout = api::CONNECT_TIMEOUT;
    options.redirects = http::RedirectPolicy::None;
    auto client = http::Client::create(std::move(options));
    if (!client) {
        std::fprintf(stderr, "Failed to build HTTP client\n");
        std::abort();
    }
    return *std::move(client);
}

// Suspends only the coroutine and leaves the thread free for other work. The timer lives in the
// coroutine's frame until the wait is over.
asio::awaitable<void> pause(std::chrono::milliseconds wait) {
    asio::steady_timer timer(co_await asio::this_coro::executor, wait);
    co_await timer.async_wait(asio::use_awaitable);
}

} // namespace

// Places the file by name below its folder: "/Docs", "a b.txt" and ":/content" give
// "root:/Docs/a%20b.txt:/content", an id gives "items/{id}:/a%20b.txt:/content". The suffix is
// added unencoded because its colon ends the path part of the address.
std::string upload_address(std::string_view base, std::string_view folder, std::string_view name,
                           std::string_view suffix) {
    std::string encoded_name = encode_path(name);
    if (drive::is_root_ref(folder)) return fmt::format("{}/me/drive/root:/{}{}", base, encoded_name, suffix);
    // front() needs a non-empty text; the root test above has already taken the empty folder.
    if (folder.front() == '/')
        return fmt::format("{}/me/drive/root:/{}/{}{}", base, encode_path(folder), encoded_name, suffix);
    return fmt::format("{}/me/drive/items/{}:/{}{}", base, folder, encoded_name, suffix);
}

asio::awaitable<Result<DriveItem>> GraphClient::upload_file(std::string folder, std::string name, int fd,
                                                            std::uint64_t size, bool keep_existing,
                                                            std::stop_token cancel) const {
    // The limit itself still goes in one PUT: 4194304 bytes are sent directly, one byte more opens
    // a session. An empty file also takes this branch, so the session path is never entered from
    // here with nothing to send. The descriptor is not closed here; the caller keeps it open until
    // the upload ends.
    if (size <= SIMPLE_UPLOAD_LIMIT) {
        std::string url = upload_address(m_base, folder, name, ":/content");
        co_return co_await simple_upload(std::move(url), http::FileBody{fd, 0, size}, keep_existing, std::move(cancel));
    }
    std::string url = upload_address(m_base, folder, name, ":/createUploadSession");
    co_return co_await resumable_upload(std::move(url), fd, size, keep_existing, std::move(cancel));
}

asio::awaitable<Result<DriveItem>> GraphClient::simple_upload(std::string content_url, http::FileBody body,
                                                              bool keep_existing, std::stop_token cancel) const {
    http::Request request;
    request.method = "PUT";
    // The "?" is appended here, so content_url must come without a query. With "fail" Graph
    // refuses a name that is already taken, and the refusal reaches the caller as a mapped error;
    // with "replace" the existing file is overwritten.
    request.url =
        fmt::format("{}?@microsoft.graph.conflictBehavior={}", content_url, keep_existing ? "fail" : "replace");
    request.headers = {{"Content-Type", "application/octet-stream"}};
    request.body = body;
    request.total_timeout = api::CONTENT_TIMEOUT;
    request.cancel = std::move(cancel);
    CO_TRY_ASSIGN(auto answer, co_await send(std::move(request)));
    if (!answer.ok()) co_return std::unexpected(map_error_response(answer));
    auto item = decode_body<DriveItem>(answer.body);
    if (!item) co_return std::unexpected(parse_failure("upload response", item.error()));
    co_return *std::move(item);
}

asio::awaitable<Result<DriveItem>> GraphClient::resumable_upload(std::string session_url, int fd, std::uint64_t total,
                                                                 bool keep_existing, std::stop_token cancel) const {
    // The opening request goes through send and carries the token; the chunks below do not. The
    // choice between keeping and replacing an existing file is made here, in the session body.
    http::Request open;
    open.method = "POST";
    open.url = std::move(session_url);
    open.headers = {{"Content-Type", "application/json"}};
    open.body = upload_session_body(keep_existing).dump();
    CO_TRY_ASSIGN(auto opened, co_await send(std::move(open)));
    if (!opened.ok()) co_return std::unexpected(map_error_response(opened));
    auto session = decode_body<UploadSession>(opened.body);
    if (!session) co_return std::unexpected(parse_failure("upload session", session.error()));

    std::uint64_t offset = 0;
    // Ends at the last byte: a session that still answers 202 then has no
    // range left to send and the upload fails instead of sending empty ones.
    while (offset < total) {
        // A file of 25 MiB goes out as 10, 10 and 5 MiB. The 10 MiB chunk is 32 times 320 KiB, the
        // unit Graph requires for every chunk but the last, so a changed chunk size must remain a
        // multiple of it.
        std::uint64_t length = std::min(UPLOAD_CHUNK, total - offset);
        // The size is checked again before each chunk because the file can be cut while earlier
        // ones are sent, and the range announced below must be backed by real bytes.
        struct stat info {};
        if (fstat(fd, &info) != 0 || static_cast<std::uint64_t>(info.st_size) < offset + length)
            co_return std::unexpected(CloudError::api(0, "Failed to read file chunk: the file became shorter"));
        http::Request chunk;
        chunk.method = "PUT";
        chunk.url = session->upload_url;
        // The end of the range is inclusive, hence the -1: the first chunk of a 25 MiB file is
        // "bytes 0-10485759/26214400" and the second starts at 10485760.
        chunk.headers = {{"Content-Range", fmt::format("bytes {}-{}/{}", offset, offset + length - 1, total)}};
        chunk.body = http::FileBody{fd, offset, length};
        chunk.total_timeout = api::CONTENT_TIMEOUT;
        chunk.cancel = cancel;
        // Sent through m_http directly, because send would attach the bearer token and refuse an
        // address off the Graph origin, where upload addresses usually lie.
        auto answer = co_await m_http.send(std::move(chunk));
        if (!answer) co_return std::unexpected(api::network_error(answer.error()));
        // 202 means that the chunk was taken and more is expected, so the offset moves on by the
        // whole chunk.
        if (answer->status == 202) {
            offset += length;
            continue;
        }
        // 200 or 201 ends the session, and the body then describes the finished file. Any other
        // status ends the upload with its mapped error; no chunk is sent twice.
        if (answer->status == 200 || answer->status == 201) {
            auto item = decode_body<DriveItem>(answer->body);
            if (!item) co_return std::unexpected(parse_failure("final upload response", item.error()));
            co_return *std::move(item);
        }
        co_return std::unexpected(map_error_response(*answer));
    }
    co_return std::unexpected(CloudError::api(0, "The upload session did not finish after every byte was sent"));
}

asio::awaitable<Result<DriveItem>> GraphClient::create_folder(std::string parent_id, std::string name) const {
    http::Request request;
    request.method = "POST";
    request.url = drive::is_root_ref(parent_id) ? m_base + "/me/drive/root/children"
                                                : fmt::format("{}/me/drive/items/{}/children", m_base, parent_id);
    request.headers = {{"Content-Type", "application/json"}};
    // The empty "folder" object is what makes the new item a folder.
    std::string body = Json{{"name", name}, {"folder", Json::object()}}.dump();
    support::log::get(LOGGER)->debug("create_folder: url={}, body={}", request.url, body);
    // Moved only after the debug line above has used the text.
    request.body = std::move(body);
    CO_TRY_ASSIGN(auto answer, co_await send(std::move(request)));
    support::log::get(LOGGER)->debug("create_folder: response status={}", answer.status);
    if (!answer.ok()) {
        support::log::get(LOGGER)->error("create_folder failed: status={}", answer.status);
        co_return std::unexpected(map_error_response(answer));
    }
    auto item = decode_body<DriveItem>(answer.body);
    if (!item) co_return std::unexpected(parse_failure("create folder response", item.error()));
    co_return *std::move(item);
}

asio::awaitable<Result<DriveItem>> GraphClient::copy_item(std::string item_id, std::string folder_id,
                                                          std::optional<std::string> new_name) const {
    http::Request request;
    request.method = "POST";
    request.url = fmt::format("{}/me/drive/items/{}/copy", m_base, item_id);
    request.headers = {{"Content-Type", "application/json"}};
    // Gives {"parentReference":{"id":"F1"}} for the folder id "F1". The name is added only when
    // one was given; otherwise the copy keeps the name of its source.
    Json body{{"parentReference", {{"id", folder_id}}}};
    if (new_name) body["name"] = *new_name;
    request.body = body.dump();
    CO_TRY_ASSIGN(auto answer, co_await send(std::move(request)));
    // 202 has to be tested before ok(), which it would pass as a success, although its item does
    // not exist yet. The copy is then still running, and only the Location header tells where to
    // follow it.
    if (answer.status == 202) {
        auto monitor = visible_location(answer);
        if (!monitor) co_return std::unexpected(CloudError::api(202, "No monitor URL in response"));
        co_return co_await poll_copy_completion(std::move(*monitor));
    }
    if (!answer.ok()) co_return std::unexpected(map_error_response(answer));
    auto item = decode_body<DriveItem>(answer.body);
    if (!item) co_return std::unexpected(parse_failure("copied item", item.error()));
    co_return *std::move(item);
}

// The monitor lies on another host and is polled without credentials. A
// 303 names the finished item: it is read with the token only when it lies
// on the Graph origin, otherwise through Graph by the item id it names.
asio::awaitable<Result<DriveItem>> GraphClient::poll_copy_completion(std::string monitor_url) const {
    // One client serves all polls of this copy, and no token is ever put into its requests.
    http::Client poller = poll_client();
    for (int attempt = 0; attempt < m_polling.attempts; ++attempt) {
        // The wait comes before each poll, the first included. With the defaults the waits add up
        // to 500 + 29 * 1000 ms, or 29.5 seconds, and the time the polls take comes on top.
        co_await pause(attempt == 0 ? m_polling.first : m_polling.later);
        http::Request poll;
        poll.url = monitor_url;
        poll.total_timeout = POLL_TIMEOUT;
        auto answer = co_await poller.send(std::move(poll));
        if (!answer) co_return std::unexpected(api::network_error(answer.error()));
        // A 303 without a usable Location falls through, and its body is read like any other
        // status report.
        if (answer->status == 303) {
            if (auto location = visible_location(*answer)) {
                // The origin is checked before the request is built, since send would attach the
                // token. A foreign address serves only as a source for the item id.
                if (!api::token_may_go_to(*location, m_base)) {
                    auto id = item_id_in(*location);
                    if (!id) co_return std::unexpected(api::foreign_link(*location));
                    co_return co_await get_item_by_id(std::move(*id));
                }
                http::Request fetch;
                fetch.url = *location;
                CO_TRY_ASSIGN(auto item_answer, co_await send(std::move(fetch)));
                auto item = decode_body<DriveItem>(item_answer.body);
                if (!item) co_return std::unexpected(parse_failure("copied item", item.error()));
                co_return *std::move(item);
            }
        }
        auto status = json::parse_strict(answer->body);
        if (!status) co_return std::unexpected(CloudError::network(status.error()));
        // A non-null state also proves that the body is an object, which the contains calls below
        // rely on. It points into status and is valid only during this round.
        const Json* state = status->is_object() && status->contains("status") ? &(*status)["status"] : nullptr;
        // The report names the finished item only by its id, so the full record is read from Graph
        // with the token.
        if (state && state->is_string() && *state == "completed" && status->contains("resourceId") &&
            (*status)["resourceId"].is_string())
            co_return co_await get_item_by_id((*status)["resourceId"].get<std::string>());
        if (state && state->is_string() && *state == "failed") {
            // The general text stays unless the report carries a message of its own as a string.
            // The 500 is set here and is not the status of the poll answer.
            std::string message = "Copy operation failed on server";
            if (status->contains("error") && (*status)["error"].is_object() && (*status)["error"].contains("message") &&
                (*status)["error"]["message"].is_string())
                message = (*status)["error"]["message"].get<std::string>();
            co_return std::unexpected(CloudError::api(500, std::move(message)));
        }
        support::log::get(LOGGER)->debug("Copy poll attempt {}: {}", attempt + 1,
                                         state && state->is_string() ? state->get<std::string>() : "unknown");
    }
    // Running out of polls ends only the waiting: the copy runs on the server and may still
    // finish. The 408 is set here as well.
    co_return std::unexpected(CloudError::api(408, "Copy operation timed out after 30 seconds"));
}

// The id is placed in the address as given, without encoding, so it must already be fit to stand
// as one path segment.
asio::awaitable<Result<DriveItem>> GraphClient::get_item_by_id(std::string item_id) const {
    std::string url = fmt::format("{}/me/drive/items/{}", m_base, item_id);
    CO_TRY_ASSIGN(auto answer, co_await get_ok(std::move(url)));
    auto item = decode_body<DriveItem>(answer.body);
    if (!item) co_return std::unexpected(parse_failure("item", item.error()));
    co_return *std::move(item);
}

} // namespace quillmoor::cloud::graph_api
