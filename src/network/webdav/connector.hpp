#pragma once

// The WebDAV implementation of the share connector contract. One object
// serves every WebDAV source: each call parses its endpoint from the
// connection context, and what must outlive a call lives in the catalogue
// (capabilities, ETag journals, the pinned server key) or in the cursor.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include "http/client.hpp"
#include "models/change_item.hpp"
#include "network/connector/connector.hpp"
#include "network/registry/registry.hpp"
#include "network/webdav/listed_children.hpp"
#include "network/webdav/path.hpp"
#include "persistence/db/database.hpp"
#include "persistence/webdav/fingerprint.hpp"

namespace quillmoor::network::webdav {

using connector::ConnectionContext;
using connector::RemoteEntry;
using types::NetworkError;
using types::Result;

// A PROPFIND answer: the entries it describes inside the source root, and
// how many of its responses told nothing about any item there.
struct PropfindAnswer {
    std::vector<TaggedEntry> entries;
    // Outside the root, or a name that cannot be addressed.
    std::size_t unusable = 0;
    // Paths inside the root whose every propstat failed: present, state unknown.
    std::vector<std::string> unreadable;
};

// A folder's children (without the folder itself and without upload
// temporary names) and the folder's own ETag.
struct FolderListing {
    ListedChildren children;
    std::optional<std::string> folder_etag;
    // Children named without readable properties: their rows stay as they are.
    std::vector<std::string> unreadable;
    // Our temporary upload objects in the folder, left out of `children`.
    std::vector<std::string> leftovers;
};

// One connector call's view of its source.
struct Session {
    path::WebDavEndpoint endpoint;
    std::optional<std::int64_t> source_id;
    // ConnectionContext::stop_requests: applies to every request without a stop of its own.
    std::stop_token stop_requests;
    // Set once the server's key has been pinned for the source in this call.
    std::shared_ptr<std::atomic<bool>> pin_recorded = std::make_shared<std::atomic<bool>>(false);
    // ConnectionContext::server_key: the key held while none is pinned.
    std::shared_ptr<http::PinLatch> server_key = std::make_shared<http::PinLatch>();
    // A connection test makes its own connections, never another source's pooled ones.
    bool fresh_connections = false;
};

// The key of the capability fingerprints, read on the blocking pool.
using FingerprintKeySource = std::function<std::expected<persistence::webdav::FingerprintKey, std::string>()>;

// The program's key source: the secret store's fingerprint key.
FingerprintKeySource system_fingerprint_key();

// A download's file and the folder it was made in (transfers.cpp).
struct DownloadFile;

class WebDavConnector : public connector::NetworkConnector {
public:
    // `db` absent: no journal, every walk full. `blocking` runs catalogue,
    // secret-store and file-metadata work.
    WebDavConnector(std::optional<persistence::store::Database> db, http::Client verifying, http::Client trusting,
                    asio::any_io_executor blocking, FingerprintKeySource fingerprint_key = system_fingerprint_key());

    types::ProtocolDescriptor descriptor() const override;
    connector::EndpointIdentity endpoint_identity(const support::json::Json& config) const override;
    asio::awaitable<Result<types::ConnectionProbe>> test_connection(ConnectionContext ctx) override;
    asio::awaitable<Result<models::change_item::ChangeSet>> enumerate(ConnectionContext ctx,
                                                                      std::optional<std::string> cursor) override;
    asio::awaitable<Result<std::filesystem::path>> download_to_temp(ConnectionContext ctx, std::string remote_path,
                                                                    std::filesystem::path local_dir) override;
    asio::awaitable<Result<void>> download_to_file(ConnectionContext ctx, std::string remote_path,
                                                   std::filesystem::path file) override;
    asio::awaitable<Result<RemoteEntry>> upload(ConnectionContext ctx, std::filesystem::path local_path,
                                                std::string remote_path) override;
    asio::awaitable<Result<void>> rename(ConnectionContext ctx, std::string from, std::string new_name) override;
    asio::awaitable<Result<void>> move_entry(ConnectionContext ctx, std::string from, std::string to) override;
    asio::awaitable<Result<void>> delete_entry(ConnectionContext ctx, std::string path) override;
    asio::awaitable<Result<void>> create_folder(ConnectionContext ctx, std::string path) override;
    asio::awaitable<Result<std::vector<RemoteEntry>>> list_children(ConnectionContext ctx,
                                                                    std::string folder_path) override;
    asio::awaitable<Result<std::optional<RemoteEntry>>> stat(ConnectionContext ctx, std::string path) override;
    asio::awaitable<Result<void>> copy_entry(ConnectionContext ctx, std::string from, std::string to) override;
    asio::awaitable<Result<void>> finalize_sync(ConnectionContext ctx) override;

    // The key a self-signed share presents now ("sha256//…"), for the add
    // command to store under path::PINNED_KEY_FIELD; none over plain http
    // or without the trust setting.
    asio::awaitable<Result<std::optional<std::string>>> observe_certificate_pin(ConnectionContext ctx);

    // The requests the operations are made of.
    //
    // A PROPFIND whose answer is read as it arrives: each entry inside the
    // root goes to `entry` (an error stops the answer with it), each path
    // inside the root whose every propstat failed to `unreadable`, both on
    // the transfer's thread. Answers how many responses named no usable
    // place; fails like propfind_tagged.
    using EntrySink = std::function<Result<void>(TaggedEntry)>;
    using PathSink = std::function<void(std::string)>;
    asio::awaitable<Result<std::size_t>> propfind_each(const Session& session, url::Url url, std::string depth,
                                                       EntrySink entry, PathSink unreadable);
    asio::awaitable<Result<PropfindAnswer>> propfind_tagged(const Session& session, url::Url url, std::string depth);
    asio::awaitable<Result<std::vector<RemoteEntry>>> propfind(const Session& session, url::Url url, std::string depth);
    // Fails when the answer does not describe the folder, or when it names
    // entries but none of them is a usable child: that is no evidence the
    // folder's children are gone.
    asio::awaitable<Result<FolderListing>> list_folder(const Session& session, std::string folder_path);
    asio::awaitable<bool> is_collection(const Session& session, std::string path);
    asio::awaitable<Result<void>> transfer(const Session& session, std::string method, url::Url from, url::Url to,
                                           bool overwrite);
    // Sends one request on the client the endpoint's trust setting picks,
    // with Basic credentials, same-origin redirects unless the request says
    // otherwise, and the source's pinned key; a first trusted answer pins it.
    asio::awaitable<Result<http::Response>> send(const Session& session, http::Request request);

    const std::optional<persistence::store::Database>& catalogue() const { return m_db; }

    template <class F> asio::awaitable<std::invoke_result_t<F>> run_blocking(F work) {
        return asio::co_spawn(m_blocking, call_on_pool(std::move(work)), asio::use_awaitable);
    }

private:
    template <class F> static asio::awaitable<std::invoke_result_t<F>> call_on_pool(F work) { co_return work(); }

    Result<Session> open_session(const ConnectionContext& ctx) const;
    asio::awaitable<void> record_pin(const Session& session, const std::string& pin);
    asio::awaitable<Result<void>> move_or_copy(ConnectionContext ctx, std::string method, std::string from,
                                               std::string to, bool overwrite);
    // Streams the GET of `url` into the download's file, made before the
    // request, and removes it again when the transfer fails.
    asio::awaitable<Result<void>> fetch_into(Session session, std::string url, std::stop_token cancel,
                                             std::shared_ptr<DownloadFile> file);

    friend class Walk;
    std::optional<persistence::store::Database> m_db;
    http::Client m_verifying;
    http::Client m_trusting;
    asio::any_io_executor m_blocking;
    FingerprintKeySource m_fingerprint_key;
};

// The WebDAV status table: "{context} (HTTP {status})".
NetworkError map_status(long status, std::string_view context);
// The same for a refused answer, with the wait a busy server asked for.
NetworkError map_answer(const http::Response& answer, std::string_view context);

// The connector as start-up makes it, with its two share clients.
std::shared_ptr<WebDavConnector> make_webdav_connector(std::optional<persistence::store::Database> db,
                                                       asio::any_io_executor blocking);

// Files that connector under "webdav", as start-up does.
void register_webdav_connector(registry::ConnectorRegistry& registry, std::optional<persistence::store::Database> db,
                               asio::any_io_executor blocking);

} // namespace quillmoor::network::webdav
