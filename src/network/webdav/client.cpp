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
    if (endpoint.trust && !endpoint.pinned_key) request.session_pin = session.server_key;
    if (session.fresh_connections) request.fresh_connection = true;
    const http::Client& client = endpoint.trust ? m_trusting : m_verifying;
    if (!request.cancel.stop_possible()) request.cancel = session.stop_requests;
    const std::stop_token cancel = request.cancel;
    auto answer = co_await client.send(std::move(request));
    if (!answer && cancel.stop_requested()) co_return std::unexpected(connector::transfer_cancelled());
    if (!answer) co_return std::unexpected(transport::map_transport_error(std::move(answer).error()));
    if (endpoint.trust && !endpoint.pinned_key && !session.pin_recorded->load())
        if (auto held = session.server_key->pin(); held && !session.pin_recorded->exchange(true))
            co_await record_pin(session, *held);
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

// Sorts an answer's responses as they are read into entries of the source.
// Every response that names no usable place is counted, so that a caller
// can tell an empty folder from an answer it could not read.
struct ResponseSorter {
    url::Url base;
    url::Url url;
    WebDavConnector::EntrySink entry;
    WebDavConnector::PathSink unreadable;
    std::size_t read = 0; // responses with a successful propstat
    std::size_t entries = 0;
    std::size_t unusable = 0;
    std::size_t outside = 0;
    std::size_t unreadable_paths = 0;

    std::optional<std::string> take(propfind::RawResponse response) {
        ++read;
        auto outcome = path::href_to_path(base, url, response.href);
        if (outcome.kind == path::HrefKind::OutsideRoot) ++outside;
        if (outcome.kind == path::HrefKind::OutsideRoot || outcome.kind == path::HrefKind::Unaddressable) ++unusable;
        if (outcome.kind != path::HrefKind::Path) return std::nullopt;
        TaggedEntry tagged;
        tagged.entry.name = listed_name_of(outcome.path);
        tagged.entry.path = std::move(outcome.path);
        tagged.entry.is_dir = response.is_collection;
        if (!response.is_collection) tagged.entry.size = response.size;
        if (response.last_modified) tagged.entry.modified = http::parse_http_date(*response.last_modified);
        tagged.etag = std::move(response.etag);
        ++entries;
        auto taken = entry(std::move(tagged));
        if (!taken) return taken.error().message;
        return std::nullopt;
    }

    void take_failed(std::string href) {
        auto outcome = path::href_to_path(base, url, href);
        if (outcome.kind == path::HrefKind::Path) {
            ++unreadable_paths;
            unreadable(std::move(outcome.path));
        } else if (outcome.kind != path::HrefKind::Refused) {
            ++unusable;
        }
    }
};

// The sorter and the reader that feeds it, shared with the transfer's sink.
struct StreamedAnswer {
    ResponseSorter sorter;
    propfind::MultistatusReader reader;

    explicit StreamedAnswer(ResponseSorter s)
        : sorter(std::move(s)), reader(propfind::ResponseHandlers{
                                    [this](propfind::RawResponse response) { return sorter.take(std::move(response)); },
                                    [this](std::string href) { sorter.take_failed(std::move(href)); }}) {}
    StreamedAnswer(const StreamedAnswer&) = delete;
    StreamedAnswer& operator=(const StreamedAnswer&) = delete;
};

// Whether `path` names a direct child of the folder `own` ("" is the root).
bool is_child_path(std::string_view path, std::string_view own) {
    return path.size() > own.size() + 1 && path.starts_with(own) && path[own.size()] == '/' &&
           path.find('/', own.size() + 1) == std::string_view::npos;
}

// Sorts a folder's answer as it is read. Only the folder's own direct
// children count, each name once (the first entry wins); anything else a
// server puts in the answer is dropped.
class FolderSorter {
public:
    explicit FolderSorter(std::string own) : m_own(std::move(own)) {}

    Result<void> take(TaggedEntry tagged) {
        if (tagged.entry.path == m_own) {
            if (!m_described) m_listing.folder_etag = std::move(tagged.etag);
            m_described = true;
        } else if (!is_child_path(tagged.entry.path, m_own)) {
            ++m_foreign;
        } else if (!m_names.insert(tagged.entry.name).second) {
            ++m_repeated;
        } else if (connector::is_upload_temp_name(tagged.entry.path)) {
            m_listing.leftovers.push_back(std::move(tagged.entry.path));
        } else {
            return m_listing.children.add(std::move(tagged));
        }
        return {};
    }

    // Taken once every child is known: a name listed readable wins.
    void take_unreadable(std::string path) { m_unreadable.push_back(std::move(path)); }

    // The checks of the answer as a whole, once it was read.
    Result<FolderListing> finish(std::size_t unusable) {
        if (auto sealed = m_listing.children.seal(); !sealed) return std::unexpected(sealed.error());
        std::size_t foreign = m_foreign + unusable;
        for (auto& path : m_unreadable) {
            if (!is_child_path(path, m_own))
                ++foreign;
            else if (m_names.insert(listed_name_of(path)).second)
                m_listing.unreadable.push_back(std::move(path));
        }
        m_names.clear();
        if (foreign > 0)
            client_log()->warn("webdav: the listing of '{}' named {} entr{} that are not its children; left out", m_own,
                               foreign, foreign == 1 ? "y" : "ies");
        if (m_repeated > 0)
            client_log()->warn("webdav: the listing of '{}' named {} child name(s) twice; the first entry kept", m_own,
                               m_repeated);
        if (!m_described)
            return std::unexpected(
                NetworkError::other(fmt::format("The WebDAV listing of '{}' does not describe that folder", m_own)));
        if (m_listing.children.empty() && (foreign > 0 || !m_listing.unreadable.empty()))
            return std::unexpected(NetworkError::other(fmt::format(
                "The WebDAV listing of '{}' could not be read: none of its entries is a usable child (outside the "
                "base folder, not its children, or without readable properties). Nothing was removed.",
                m_own.empty() ? std::string("/") : m_own)));
        return std::move(m_listing);
    }

private:
    std::string m_own;
    FolderListing m_listing;
    bool m_described = false;
    std::size_t m_foreign = 0;
    std::size_t m_repeated = 0;
    std::unordered_set<std::string> m_names;
    std::vector<std::string> m_unreadable;
};

} // namespace

asio::awaitable<Result<std::size_t>> WebDavConnector::propfind_each(const Session& session, url::Url url,
                                                                    std::string depth, EntrySink entry,
                                                                    PathSink unreadable) {
    const std::string request_url = url.serialize();
    auto answer = std::make_shared<StreamedAnswer>(
        ResponseSorter{session.endpoint.base, url, std::move(entry), std::move(unreadable)});
    http::Request request;
    request.method = "PROPFIND";
    request.url = request_url;
    request.headers = {{"Depth", depth}, {"Content-Type", "application/xml; charset=utf-8"}};
    request.body = std::string(LISTING_PROPFIND_BODY);
    // Parsed as it arrives: a large folder's answer is never held whole,
    // and one past the reader's limit stops the transfer.
    request.target = http::ChunkSink([answer](std::string_view chunk) { return answer->reader.feed(chunk); });
    auto sent = co_await send(session, std::move(request));
    if (!sent) {
        // A transfer the reader stopped fails for the reader's reason.
        if (answer->reader.failed()) {
            auto read = answer->reader.finish();
            if (!read) co_return std::unexpected(read.error());
        }
        co_return std::unexpected(sent.error());
    }
    if (sent->status == 404) co_return std::unexpected(NetworkError::not_found(request_url));
    if (!sent->ok()) co_return std::unexpected(map_answer(*sent, "PROPFIND"));
    CO_TRY_VOID(answer->reader.finish());
    const ResponseSorter& sorted = answer->sorter;
    if (sorted.outside > 0)
        client_log()->warn(
            "webdav: PROPFIND {} \u2014 dropped {}/{} entries whose href falls outside the source root ({}). "
            "Check the Server URL and base folder.",
            http::loggable_url(request_url), sorted.outside, sorted.read,
            http::loggable_url(session.endpoint.base.serialize()));
    // An answer none of whose entries lies inside the root (not even the
    // requested resource) names another place: an empty listing here would
    // read as a share emptied by its owner.
    if (sorted.entries == 0 && sorted.unusable > 0)
        co_return std::unexpected(NetworkError::other(fmt::format(
            "PROPFIND {}: none of the {} entries of the answer lies inside the source root; check the Server URL and "
            "base folder",
            http::loggable_url(request_url), sorted.read + sorted.unreadable_paths)));
    co_return sorted.unusable;
}

asio::awaitable<Result<PropfindAnswer>> WebDavConnector::propfind_tagged(const Session& session, url::Url url,
                                                                         std::string depth) {
    auto answer = std::make_shared<PropfindAnswer>();
    auto entry = [answer](TaggedEntry tagged) -> Result<void> {
        answer->entries.push_back(std::move(tagged));
        return {};
    };
    auto unreadable = [answer](std::string path) { answer->unreadable.push_back(std::move(path)); };
    CO_TRY_ASSIGN(auto unusable, co_await propfind_each(session, std::move(url), std::move(depth), entry, unreadable));
    answer->unusable = unusable;
    co_return std::move(*answer);
}

asio::awaitable<Result<std::vector<RemoteEntry>>> WebDavConnector::propfind(const Session& session, url::Url url,
                                                                            std::string depth) {
    CO_TRY_ASSIGN(auto answer, co_await propfind_tagged(session, std::move(url), std::move(depth)));
    std::vector<RemoteEntry> entries;
    entries.reserve(answer.entries.size());
    for (auto& t : answer.entries) entries.push_back(std::move(t.entry));
    co_return entries;
}

// The answer is sorted as it arrives, the children kept aside past a few
// thousand, and the folder is judged only once the whole answer was read.
asio::awaitable<Result<FolderListing>> WebDavConnector::list_folder(const Session& session, std::string folder_path) {
    CO_TRY_ASSIGN(auto folder_url, path::build_url(session.endpoint.base, folder_path, true));
    CO_TRY_ASSIGN(auto own, path::canonical_path(folder_path));
    auto sorter = std::make_shared<FolderSorter>(std::move(own));
    auto entry = [sorter](TaggedEntry tagged) { return sorter->take(std::move(tagged)); };
    auto unreadable = [sorter](std::string path) { sorter->take_unreadable(std::move(path)); };
    CO_TRY_ASSIGN(auto unusable, co_await propfind_each(session, std::move(folder_url), "1", entry, unreadable));
    co_return sorter->finish(unusable);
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
