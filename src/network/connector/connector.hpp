#pragma once

// The one contract every share protocol (S3, WebDAV) implements. One
// connector object per protocol serves every source and task at once, so an
// implementation keeps no per-call state: what a call needs comes in its
// ConnectionContext, what a source keeps lives in the catalogue and the
// secret store. Connectors never retry; callers wrap calls in network::retry.
//
// Asynchronous operations take their arguments by value, so a call may be
// started now and awaited later without its arguments going away.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "http/tls_pin.hpp"

#include "network/types/descriptor.hpp"
#include "network/types/error.hpp"
#include "network/types/probe.hpp"
#include "support/json.hpp"

namespace quillmoor::models::change_item {
// One batch of remote changes (cloud::types::ChangeSet).
struct ChangeSet;
struct ChangeItem;
} // namespace quillmoor::models::change_item

namespace quillmoor::network::connector {

using types::Result;

// What makes two sources the same share.
struct EndpointIdentity {
    // Stable identity: the source's account_id and the input of its credential key.
    std::string canonical;
    // The form shown to the user (the source's path, "displayEndpoint").
    std::string display;
    bool operator==(const EndpointIdentity&) const = default;
};

// One remote file or folder as a connector reports it.
struct RemoteEntry {
    // From the share's root, beginning with "/".
    std::string path;
    // The last segment of path.
    std::string name;
    bool is_dir = false;
    // Bytes; absent for folders and when the server does not say.
    std::optional<std::uint64_t> size;
    // Unix seconds; absent when unknown.
    std::optional<std::int64_t> modified;
    bool operator==(const RemoteEntry&) const = default;
};

// The per-source input of every asynchronous operation.
struct ConnectionContext {
    // Absent while a share that is not yet a source is tested or added.
    std::optional<std::int64_t> source_id;
    // Non-secret settings, as stored in the source's connector_config.
    support::json::Json config = support::json::Json::object();
    // The secrets object from the secret store, or null when the source has none.
    support::json::Json secrets;
    // Stops the streamed transfers of the call (upload, download) at once;
    // other requests ignore it, so clean-up after a stop still goes through.
    std::stop_token cancel{};
    // Stops every request of the call, listings included: a synchronisation
    // sets it from its cancellation, having no clean-up to send afterwards.
    std::stop_token stop_requests{};
    // Takes the changes of a running enumeration in batches, so that a
    // listing too large to hold is written while it is read; its error ends
    // the enumeration with it. Empty: every change comes back in the
    // ChangeSet. A connector may hand on changes this way at any time
    // during an enumerate call, always before the ChangeSet the call answers.
    std::function<asio::awaitable<Result<void>>(std::vector<models::change_item::ChangeItem>)> take_changes{};
    // A share that trusts a self-signed certificate and has no pinned key
    // yet is held to the key of its first answer in every call made with
    // this context or a copy of it (a synchronisation's calls, a test and
    // the add that follows).
    std::shared_ptr<http::PinLatch> server_key = std::make_shared<http::PinLatch>();
};

// The error of a transfer stopped through ConnectionContext::cancel; never retried.
types::NetworkError transfer_cancelled();
bool is_transfer_cancelled(const types::NetworkError& error);

class NetworkConnector {
public:
    virtual ~NetworkConnector() = default;

    // The protocol's self-description; never fails.
    virtual types::ProtocolDescriptor descriptor() const = 0;
    // The identity of the share the settings name; never fails, no network access.
    virtual EndpointIdentity endpoint_identity(const support::json::Json& config) const = 0;

    virtual asio::awaitable<Result<types::ConnectionProbe>> test_connection(ConnectionContext ctx) = 0;
    // One batch of changes; `cursor` is the stored position, absent for a first or full run.
    virtual asio::awaitable<Result<models::change_item::ChangeSet>> enumerate(ConnectionContext ctx,
                                                                              std::optional<std::string> cursor) = 0;
    // Answers the path of a new file inside `local_dir` holding the object's bytes.
    virtual asio::awaitable<Result<std::filesystem::path>>
    download_to_temp(ConnectionContext ctx, std::string remote_path, std::filesystem::path local_dir) = 0;
    // Streams the object's bytes into a new file at exactly `file` (made
    // exclusively, never through a link, readable by us alone), removed
    // again on any failure: for downloads written beside their destination.
    virtual asio::awaitable<Result<void>> download_to_file(ConnectionContext ctx, std::string remote_path,
                                                           std::filesystem::path file) = 0;
    virtual asio::awaitable<Result<RemoteEntry>> upload(ConnectionContext ctx, std::filesystem::path local_path,
                                                        std::string remote_path) = 0;
    // A new name in the same folder.
    virtual asio::awaitable<Result<void>> rename(ConnectionContext ctx, std::string from, std::string new_name) = 0;
    virtual asio::awaitable<Result<void>> move_entry(ConnectionContext ctx, std::string from, std::string to) = 0;
    // A file or a whole folder; NotFound means it was already gone.
    virtual asio::awaitable<Result<void>> delete_entry(ConnectionContext ctx, std::string path) = 0;
    virtual asio::awaitable<Result<void>> create_folder(ConnectionContext ctx, std::string path) = 0;
    // The direct children only.
    virtual asio::awaitable<Result<std::vector<RemoteEntry>>> list_children(ConnectionContext ctx,
                                                                            std::string folder_path) = 0;
    // Nothing behind the path is no entry, not NotFound.
    virtual asio::awaitable<Result<std::optional<RemoteEntry>>> stat(ConnectionContext ctx, std::string path) = 0;
    // The file just written at `path`, without asking whether a folder has
    // that name too; where stat costs several requests this costs one. By
    // default the same as stat.
    virtual asio::awaitable<Result<std::optional<RemoteEntry>>> stat_file(ConnectionContext ctx, std::string path);
    // A copy made by the server itself.
    virtual asio::awaitable<Result<void>> copy_entry(ConnectionContext ctx, std::string from, std::string to) = 0;
    // Called once after a run was applied to the catalogue; by default nothing to commit.
    virtual asio::awaitable<Result<void>> finalize_sync(ConnectionContext ctx);
    // Called when a source is removed; its answer is ignored. By default nothing to do.
    virtual asio::awaitable<Result<void>> disconnect(ConnectionContext ctx);
};

} // namespace quillmoor::network::connector
