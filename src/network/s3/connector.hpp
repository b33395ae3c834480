#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>

#include "http/client.hpp"
#include "models/change_item.hpp"
#include "network/connector/connector.hpp"
#include "network/s3/client.hpp"
#include "network/s3/keys.hpp"
#include "persistence/db/database.hpp"
#include "platform/sys.hpp"

// The connector of S3-compatible object stores: folders and files over the
// object keys of one bucket under an optional base prefix.
namespace quillmoor::network::s3 {

using connector::ConnectionContext;
using connector::RemoteEntry;
using types::Result;

// The largest object one PutObject may carry: 5 GiB.
inline constexpr std::uint64_t MAX_SINGLE_UPLOAD = 5ull * 1024 * 1024 * 1024;

class S3Connector final : public connector::NetworkConnector {
public:
    // `strict` verifies certificates; `lenient` accepts any, for shares that
    // allow it, pinned to the key `keep_pin` kept at their first answer.
    // `blocking` runs the reading and hashing of upload bodies; without one
    // they run on the calling thread.
    S3Connector(http::Client strict, http::Client lenient, std::optional<asio::any_io_executor> blocking = {},
                client::KeepPin keep_pin = {})
        : m_strict(std::move(strict)), m_lenient(std::move(lenient)), m_blocking(std::move(blocking)),
          m_keep_pin(std::move(keep_pin)) {}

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
    // One HeadObject.
    asio::awaitable<Result<std::optional<RemoteEntry>>> stat_file(ConnectionContext ctx, std::string path) override;
    asio::awaitable<Result<void>> copy_entry(ConnectionContext ctx, std::string from, std::string to) override;

    // Absent, a folder or a file at the path.
    asio::awaitable<Result<std::optional<RemoteEntry>>> resolve(const keys::S3Endpoint& endpoint, std::string path);
    asio::awaitable<Result<std::optional<RemoteEntry>>> head_object(const keys::S3Endpoint& endpoint,
                                                                    std::string normalized);
    // Every addressable key under a prefix, in listing order.
    asio::awaitable<Result<std::vector<std::string>>> keys_under(const keys::S3Endpoint& endpoint, std::string prefix);
    // DeleteObjects in batches of 1,000.
    asio::awaitable<Result<void>> delete_keys(const keys::S3Endpoint& endpoint, std::vector<std::string> keys);

private:
    client::S3Client client_for(const keys::S3Endpoint& endpoint) const {
        return {&m_strict, &m_lenient, &endpoint, &m_keep_pin};
    }
    // The checked settings of the share with the source they belong to.
    static Result<keys::S3Endpoint> endpoint_of(const ConnectionContext& ctx);
    asio::awaitable<Result<void>> transfer(const keys::S3Endpoint& endpoint, std::string from, std::string to,
                                           bool is_move);
    asio::awaitable<Result<std::vector<std::string>>>
    copy_folder_keys(const keys::S3Endpoint& endpoint, std::string from, std::string to, bool destination_was_absent);
    asio::awaitable<Result<void>> copy_object(const keys::S3Endpoint& endpoint, std::string from_key,
                                              std::string to_key);
    asio::awaitable<Result<void>> delete_object(const keys::S3Endpoint& endpoint, std::string key);
    // GetObject streamed into the new file `name` of `local_dir`.
    asio::awaitable<Result<void>> fetch_into(ConnectionContext ctx, std::string remote_path,
                                             std::filesystem::path local_dir, platform::sys::Follow follow,
                                             std::string name);

    // The file's SHA-256 over plain http; over https the body goes unsigned.
    asio::awaitable<Result<std::string>> upload_payload_hash(const keys::S3Endpoint& endpoint,
                                                             std::filesystem::path path, std::stop_token cancel) const;

    http::Client m_strict;
    http::Client m_lenient;
    std::optional<asio::any_io_executor> m_blocking;
    client::KeepPin m_keep_pin;
};

// The connector with its two share clients; without a catalogue no server
// key is kept, so an untrusted certificate is accepted unpinned. `blocking`
// runs the hashing of upload bodies.
std::shared_ptr<connector::NetworkConnector> make_s3_connector(std::optional<asio::any_io_executor> blocking = {});
// As start-up registers it: the first key of a source that accepts an
// untrusted certificate is kept in its configuration (written on `blocking`).
std::shared_ptr<connector::NetworkConnector> make_s3_connector(persistence::store::Database db,
                                                               asio::any_io_executor blocking);

// Whether an upload's body is signed: only where nothing else protects it,
// over plain http.
bool signs_upload_payload(const keys::S3Endpoint& endpoint);

// The lower-case hex SHA-256 of a whole file, read in 64 KiB pieces: an
// upload's payload hash. Blocking; a stop asked meanwhile ends it as
// connector::transfer_cancelled().
Result<std::string> file_payload_hash(const std::filesystem::path& path, std::stop_token cancel = {});

// "s3-{pid}-{n}-{name}": the last segment of the remote path with every
// character but ASCII letters, digits, '-', '.' and '_' made '_'.
std::string download_temp_name(int pid, std::uint64_t counter, std::string_view remote_path);

// "This file is 5.1 GB, larger than …" for an upload over the limit, else nothing.
std::optional<std::string> oversize_message(std::uint64_t size);

} // namespace quillmoor::network::s3
