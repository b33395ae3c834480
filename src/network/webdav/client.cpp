// The requests the WebDAV operations are made of: PROPFIND and its
// conversion into entries, folder listings, the collection test, COPY and
// MOVE, the status table, and the one send path every request takes.

#include <fmt/format.h>

#include "http/http_date.hpp"
#include "http/url.hpp"
#include "network/connector/upload_leftovers.hpp"
#include "network/transport/map_transport_error.hpp"
#include "network/webdav/connector.hpp"
#include "network/webdav/propfind.hpp"
#include "persistence/webdav/journal.hpp"
#include "support/log.hpp"

namespace quillmoor::network::webdav {

namespace {

std::shared_ptr<spdlog::logger> client_log() { return support::log::get("quillmoor_lib::network::webdav"); }

constexpr std::string_view LISTING_PROPFIND_BODY =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<propfind xmlns=\"DAV:\"><prop><resourcetype/><getcontentlength/><getlastmodified/><getetag/></prop>"
    "</propfind>";

std::string entry_name_of(std::string_view path) {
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

asio::awaitable<Result<http::Response>> WebDavConnector::send(const Session& session, http::Request request) {
    const auto& endpoint = session.endpoint;
    request.credentials = http::BasicCredentials{endpoint.username, endpoint.password};
    if (!request.redirects) request.redirects = http::RedirectPolicy::SameOrigin;
    if (endpoint.trust && endpoint.pinned_key) request.expected_pin = endpoint.pinned_key;
    const http::Client& client = endpoint.trust ? m_trusting : m_verifying;
    const std::stop_token cancel = request.cancel;
    auto answer = co_await client.send(std::move(request));
    if (!answer && cancel.stop_requested()) co_return std::unexpected(connector::transfer_cancelled());
    if (!answer) co_return std::unexpected(transport::map_transport_error(std::move(answer).error()));
    if (endpoint.trust && !endpoint.pinned_key && answer->observed_pin && !session.pin_recorded->exchange(true))
        co_await record_pin(session, *answer->observed_pin);
    co_return std::move(*answer);
}

// The first trusted answer of a source without a pin fixes the key it must
// present from then on; a later different key fails as an untrusted certificate.
asio::awaitable<void> WebDavConnector::record_pin(const Session& session, const std::string& pin) {
    if (!m_db || !session.source_id) co_return;
    auto db = *m_db;
    std::int64_t id = *session.source_id;
    auto work = [db, id, pin] { return persistence::webdav::store_pinned_key(db, id, path::PINNED_KEY_FIELD, pin); };
    auto stored = co_await run_blocking(std::move(work));
    if (!stored)
        client_log()->warn("webdav: could not store the server's pinned key: {}", stored.error().display());
    else if (*stored > 0)
        client_log()->info("webdav: pinned the server key of source {}", id);
}

asio::awaitable<Result<std::vector<TaggedEntry>>> WebDavConnector::propfind_tagged(const Session& session, url::Url url,
                                                                                   std::string depth) {
    const std::string request_url = url.serialize();
    auto reader = std::make_shared<propfind::MultistatusReader>();
    http::Request request;
    request.method = "PROPFIND";
    request.url = request_url;
    request.headers = {{"Depth", depth}, {"Content-Type", "application/xml; charset=utf-8"}};
    request.body = std::string(LISTING_PROPFIND_BODY);
    // Parsed as it arrives: a large folder's answer is never held whole.
    request.target = http::ChunkSink([reader](std::string_view chunk) {
        reader->feed(chunk);
        return true;
    });
    CO_TRY_ASSIGN(auto answer, co_await send(session, std::move(request)));
    if (answer.status == 404) co_return std::unexpected(NetworkError::not_found(request_url));
    if (!answer.ok()) co_return std::unexpected(map_status(answer.status, "PROPFIND"));
    CO_TRY_ASSIGN(auto raw, reader->finish());

    std::vector<TaggedEntry> entries;
    entries.reserve(raw.size());
    std::size_t dropped = 0, skipped = 0;
    for (auto& response : raw) {
        auto outcome = path::href_to_path(session.endpoint.base, url, response.href);
        if (outcome.kind == path::HrefKind::OutsideRoot) {
            ++dropped;
            continue;
        }
        if (outcome.kind == path::HrefKind::Unaddressable) {
            ++skipped;
            continue;
        }
        TaggedEntry tagged;
        tagged.entry.name = entry_name_of(outcome.path);
        tagged.entry.path = std::move(outcome.path);
        tagged.entry.is_dir = response.is_collection;
        if (!response.is_collection) tagged.entry.size = response.size;
        if (response.last_modified) tagged.entry.modified = http::parse_http_date(*response.last_modified);
        tagged.etag = std::move(response.etag);
        entries.push_back(std::move(tagged));
    }
    if (dropped > 0)
        client_log()->warn(
            "webdav: PROPFIND {} \u2014 dropped {}/{} entries whose href falls outside the source root ({}). "
            "Check the Server URL and base folder.",
            http::loggable_url(request_url), dropped, raw.size(),
            http::loggable_url(session.endpoint.base.serialize()));
    if (skipped > 0)
        client_log()->info(
            "webdav: PROPFIND {} \u2014 skipped {}/{} entries whose names cannot be addressed unambiguously",
            http::loggable_url(request_url), skipped, raw.size());
    // An answer none of whose entries lies inside the root (not even the
    // requested resource) names another place: an empty listing here would
    // read as a share emptied by its owner.
    if (entries.empty() && dropped > 0)
        co_return std::unexpected(NetworkError::other(fmt::format(
            "PROPFIND {}: none of the {} entries of the answer lies inside the source root; check the Server URL and "
            "base folder",
            http::loggable_url(request_url), raw.size())));
    co_return entries;
}

asio::awaitable<Result<std::vector<RemoteEntry>>> WebDavConnector::propfind(const Session& session, url::Url url,
                                                                            std::string depth) {
    CO_TRY_ASSIGN(auto tagged, co_await propfind_tagged(session, std::move(url), std::move(depth)));
    std::vector<RemoteEntry> entries;
    entries.reserve(tagged.size());
    for (auto& t : tagged) entries.push_back(std::move(t.entry));
    co_return entries;
}

asio::awaitable<Result<FolderListing>> WebDavConnector::list_folder(const Session& session, std::string folder_path) {
    CO_TRY_ASSIGN(auto folder_url, path::build_url(session.endpoint.base, folder_path, true));
    CO_TRY_ASSIGN(auto own, path::canonical_path(folder_path));
    CO_TRY_ASSIGN(auto entries, co_await propfind_tagged(session, std::move(folder_url), "1"));
    FolderListing listing;
    for (auto& tagged : entries) {
        if (tagged.entry.path == own) {
            listing.folder_etag = std::move(tagged.etag);
            continue;
        }
        if (connector::is_upload_temp_name(tagged.entry.path)) {
            listing.leftovers.push_back(std::move(tagged.entry.path));
            continue;
        }
        listing.children.push_back(std::move(tagged));
    }
    // A folder's Depth 1 answer always describes the folder itself.
    if (entries.empty())
        co_return std::unexpected(
            NetworkError::other(fmt::format("The WebDAV listing of '{}' does not describe that folder", own)));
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
    co_return std::unexpected(map_status(answer.status, method));
}

} // namespace quillmoor::network::webdav
