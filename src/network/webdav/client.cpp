// The requests the WebDAV operations are made of: PROPFIND and its
// conversion into entries, folder listings, the collection test, COPY and
// MOVE, the status table, and the one send path every request takes.

#include <unordered_set>

#include <fmt/format.h>

#include "http/http_date.hpp"
#include "http/url.hpp"
#include "network/connector/upload_leftovers.hpp"
#include "network/transport/map_transport_error.hpp"
#include "network/transport/retry_after.hpp"
#include "network/webdav/connector.hpp"
#include "network/webdav/propfind.hpp"
#include "persistence/sources/pinned_key.hpp"
#include "support/log.hpp"

namespace quillmoor::network::webdav {

namespace {

std::shared_ptr<spdlog::logger> client_log() { return support::log::get("quillmoor_lib::network::webdav"); }

constexpr std::string_view LISTING_PROPFIND_BODY =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<propfind xmlns=\"DAV:\"><prop><resourcetype/><getcontentlength/><getlastmodified/><getetag/></prop>"
    "</propfind>";

std::string listed_name_of(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace

NetworkError map_status(long status, std::string_view context) {
    std::string message = fmt::format("{} (HTTP {})", context, status);
    switch (status) {
    case 401: return NetworkError::authentication_failed(std::move(message));
    case 403: return NetworkError::permission_denied(std::move(message));
    case 404: return NetworkError::not_found(std::move(message));
    case 405:
    case 409:
    case 412:
    case 423: return NetworkError::conflict(std::move(message));
    case 408:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504: return NetworkError::transient(std::move(message));
    case 507: return NetworkError::insufficient_storage(std::move(message));
    default: return NetworkError::other(std::move(message));
    }
}

NetworkError map_answer(const http::Response& answer, std::string_view context) {
    return transport::with_retry_after(map_status(answer.status, context), answer);
}

asio::awaitable<Result<http::Response>> WebDavConnector::send(const Session& session, http::Request request) {
    const auto& endpoint = session.endpoint;
    request.credentials = http::BasicCredentials{endpoint.username, endpoint.password};
    if (!request.redirects) request.redirects = http::RedirectPolicy::SameOrigin;
    if (endpoint.trust && endpoint.pinned_key) request.expected_pin = endpoint.pinned_key;
    const http::Client& client = endpoint.trust ? m_trusting : m_verifying;
    if (!request.cancel.stop_possible()) request.cancel = session.stop_requests;
    const std::stop_token cancel = request.cancel;
    auto answer = co_await client.send(std::move(request));
    if (!answer && cancel.stop_requested()) co_return std::unexpected(connector::transfer_cancelled());
    if (!answer) co_return std::unexpected(transport::map_transport_error(std::move(answer).error()));
    if (endpoint.trust && !endpoint.pinned_key && answer->observed_pin && !session.pin_recorded->exchange(true))
        co_await record_pin(session, *answer->observed_pin);
    co_return std::move(*answer);
}

// The first trusted answer of a source without a pin fixes the key it must
// present from then on; a later different key fails as a changed certificate key.
asio::awaitable<void> WebDavConnector::record_pin(const Session& session, const std::string& pin) {
    if (!m_db || !session.source_id) co_return;
    auto db = *m_db;
    std::int64_t id = *session.source_id;
    auto work = [db, id, pin] { return persistence::sources::store_pinned_key(db, id, pin); };
    auto stored = co_await run_blocking(std::move(work));
    if (!stored)
        client_log()->warn("webdav: could not store the server's pinned key: {}", stored.error().display());
    else if (*stored > 0)
        client_log()->info("webdav: pinned the server key of source {}", id);
}

namespace {

// The answer's responses as entries of the source. Every response that
// names no usable place is counted, so that a caller can tell an empty
// folder from an answer it could not read.
PropfindAnswer sort_responses(const Session& session, const url::Url& url, std::vector<propfind::RawResponse> raw,
                              const std::vector<std::string>& failed_hrefs) {
    PropfindAnswer answer;
    answer.entries.reserve(raw.size());
    std::size_t outside = 0;
    for (auto& response : raw) {
        auto outcome = path::href_to_path(session.endpoint.base, url, response.href);
        if (outcome.kind == path::HrefKind::OutsideRoot) ++outside;
        if (outcome.kind == path::HrefKind::OutsideRoot || outcome.kind == path::HrefKind::Unaddressable)
            ++answer.unusable;
        if (outcome.kind != path::HrefKind::Path) continue;
        TaggedEntry tagged;
        tagged.entry.name = listed_name_of(outcome.path);
        tagged.entry.path = std::move(outcome.path);
        tagged.entry.is_dir = response.is_collection;
        if (!response.is_collection) tagged.entry.size = response.size;
        if (response.last_modified) tagged.entry.modified = http::parse_http_date(*response.last_modified);
        tagged.etag = std::move(response.etag);
        answer.entries.push_back(std::move(tagged));
    }
    for (const auto& href : failed_hrefs) {
        auto outcome = path::href_to_path(session.endpoint.base, url, href);
        if (outcome.kind == path::HrefKind::Path)
            answer.unreadable.push_back(std::move(outcome.path));
        else if (outcome.kind != path::HrefKind::Refused)
            ++answer.unusable;
    }
    if (outside > 0)
        client_log()->warn(
            "webdav: PROPFIND {} \u2014 dropped {}/{} entries whose href falls outside the source root ({}). "
            "Check the Server URL and base folder.",
            http::loggable_url(url.serialize()), outside, raw.size(),
            http::loggable_url(session.endpoint.base.serialize()));
    return answer;
}

// Whether `path` names a direct child of the folder `own` ("" is the root).
bool is_child_path(std::string_view path, std::string_view own) {
    return path.size() > own.size() + 1 && path.starts_with(own) && path[own.size()] == '/' &&
           path.find('/', own.size() + 1) == std::string_view::npos;
}

} // namespace

asio::awaitable<Result<PropfindAnswer>> WebDavConnector::propfind_tagged(const Session& session, url::Url url,
                                                                         std::string depth) {
    const std::string request_url = url.serialize();
    auto reader = std::make_shared<propfind::MultistatusReader>();
    http::Request request;
    request.method = "PROPFIND";
    request.url = request_url;
    request.headers = {{"Depth", depth}, {"Content-Type", "application/xml; charset=utf-8"}};
    request.body = std::string(LISTING_PROPFIND_BODY);
    // Parsed as it arrives: a large folder's answer is never held whole,
    // and one past the reader's limit stops the transfer.
    request.target = http::ChunkSink([reader](std::string_view chunk) { return reader->feed(chunk); });
    auto sent = co_await send(session, std::move(request));
    if (!sent) {
        // A transfer the reader stopped fails for the reader's reason.
        if (reader->failed()) {
            auto read = reader->finish();
            if (!read) co_return std::unexpected(read.error());
        }
        co_return std::unexpected(sent.error());
    }
    http::Response answer = *std::move(sent);
    if (answer.status == 404) co_return std::unexpected(NetworkError::not_found(request_url));
    if (!answer.ok()) co_return std::unexpected(map_answer(answer, "PROPFIND"));
    CO_TRY_ASSIGN(auto raw, reader->finish());
    const std::size_t total = raw.size();
    PropfindAnswer sorted = sort_responses(session, url, std::move(raw), reader->take_failed_hrefs());
    // An answer none of whose entries lies inside the root (not even the
    // requested resource) names another place: an empty listing here would
    // read as a share emptied by its owner.
    if (sorted.entries.empty() && sorted.unusable > 0)
        co_return std::unexpected(NetworkError::other(fmt::format(
            "PROPFIND {}: none of the {} entries of the answer lies inside the source root; check the Server URL and "
            "base folder",
            http::loggable_url(request_url), total + sorted.unreadable.size())));
    co_return sorted;
}

asio::awaitable<Result<std::vector<RemoteEntry>>> WebDavConnector::propfind(const Session& session, url::Url url,
                                                                            std::string depth) {
    CO_TRY_ASSIGN(auto answer, co_await propfind_tagged(session, std::move(url), std::move(depth)));
    std::vector<RemoteEntry> entries;
    entries.reserve(answer.entries.size());
    for (auto& t : answer.entries) entries.push_back(std::move(t.entry));
    co_return entries;
}

// Only the folder's own direct children count, each name once (the first
// entry wins); anything else a server puts in the answer is dropped.
asio::awaitable<Result<FolderListing>> WebDavConnector::list_folder(const Session& session, std::string folder_path) {
    CO_TRY_ASSIGN(auto folder_url, path::build_url(session.endpoint.base, folder_path, true));
    CO_TRY_ASSIGN(auto own, path::canonical_path(folder_path));
    CO_TRY_ASSIGN(auto answer, co_await propfind_tagged(session, std::move(folder_url), "1"));
    FolderListing listing;
    bool described = false;
    std::size_t foreign = answer.unusable, repeated = 0;
    std::unordered_set<std::string> names;
    for (auto& tagged : answer.entries) {
        if (tagged.entry.path == own) {
            if (!described) listing.folder_etag = std::move(tagged.etag);
            described = true;
        } else if (!is_child_path(tagged.entry.path, own)) {
            ++foreign;
        } else if (!names.insert(tagged.entry.name).second) {
            ++repeated;
        } else if (connector::is_upload_temp_name(tagged.entry.path)) {
            listing.leftovers.push_back(std::move(tagged.entry.path));
        } else {
            listing.children.push_back(std::move(tagged));
        }
    }
    for (auto& path : answer.unreadable) {
        if (!is_child_path(path, own))
            ++foreign;
        else if (names.insert(listed_name_of(path)).second)
            listing.unreadable.push_back(std::move(path));
    }
    if (foreign > 0)
        client_log()->warn("webdav: the listing of '{}' named {} entr{} that are not its children; left out", own,
                           foreign, foreign == 1 ? "y" : "ies");
    if (repeated > 0)
        client_log()->warn("webdav: the listing of '{}' named {} child name(s) twice; the first entry kept", own,
                           repeated);
    if (!described)
        co_return std::unexpected(
            NetworkError::other(fmt::format("The WebDAV listing of '{}' does not describe that folder", own)));
    if (listing.children.empty() && (foreign > 0 || !listing.unreadable.empty()))
        co_return std::unexpected(NetworkError::other(fmt::format(
            "The WebDAV listing of '{}' could not be read: none of its entries is a usable child (outside the base "
            "folder, not its children, or without readable properties). Nothing was removed.",
            own.empty() ? std::string("/") : own)));
    co_return listing;
}

asio::awaitable<bool> WebDavConnector::is_collection(const Session& session, std::string path) {
    auto folder_url = path::build_url(session.endpoint.base, path, true);
    if (!folder_url) co_return false;
    auto entries = co_await propfind(session, *std::move(folder_url), "0");
    co_return entries && !entries->empty() && entries->front().is_dir;
}

asio::awaitable<Result<void>> WebDavConnector::transfer(const Session& session, std::string method, url::Url from,
                                                        url::Url to, bool overwrite) {
    http::Request request;
    request.method = method;
    request.url = from.serialize();
    request.headers = {{"Destination", to.serialize()}, {"Overwrite", overwrite ? "T" : "F"}};
    CO_TRY_ASSIGN(auto answer, co_await send(session, std::move(request)));
    if (answer.ok()) co_return Result<void>{};
    co_return std::unexpected(map_answer(answer, method));
}

} // namespace quillmoor::network::webdav
