#pragma once

// A local source, a WebDAV share on Apache and an S3 bucket on moto, each
// holding the same small trees and catalogued, behind the real command table.
// The share connectors are wrapped in a tap that lets a test fail a chosen
// call, add entries to a listing or act while an upload runs.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/source/source_fixture.hpp"
#include "network/connector/connector.hpp"
#include "network/s3/s3_peers.hpp"
#include "network/webdav/dav_peers.hpp"

namespace quillmoor::testing {

using Tree = std::map<std::string, std::string>;

// Three files and one subfolder.
const Tree& sample_tree();

class TapConnector final : public network::connector::NetworkConnector {
public:
    using Fault =
        std::function<std::optional<network::types::NetworkError>(const std::string& op, const std::string& path)>;
    explicit TapConnector(std::shared_ptr<network::connector::NetworkConnector> inner) : m_inner(std::move(inner)) {}

    void set_fault(Fault fault);
    void set_on_upload(std::function<void(const std::string&)> hook);
    // While set, uploads send every byte of the file but its last.
    void set_short_uploads(bool on);
    // Entries added to the listing of `folder`.
    void add_listed(const std::string& folder, network::connector::RemoteEntry entry);
    void clear();

    network::types::ProtocolDescriptor descriptor() const override { return m_inner->descriptor(); }
    network::connector::EndpointIdentity endpoint_identity(const support::json::Json& config) const override {
        return m_inner->endpoint_identity(config);
    }
    asio::awaitable<network::types::Result<network::types::ConnectionProbe>>
    test_connection(network::connector::ConnectionContext ctx) override;
    asio::awaitable<network::types::Result<models::change_item::ChangeSet>>
    enumerate(network::connector::ConnectionContext ctx, std::optional<std::string> cursor) override;
    asio::awaitable<network::types::Result<std::filesystem::path>>
    download_to_temp(network::connector::ConnectionContext ctx, std::string path, std::filesystem::path dir) override;
    asio::awaitable<network::types::Result<void>>
    download_to_file(network::connector::ConnectionContext ctx, std::string path, std::filesystem::path file) override;
    asio::awaitable<network::types::Result<network::connector::RemoteEntry>>
    upload(network::connector::ConnectionContext ctx, std::filesystem::path local, std::string path) override;
    asio::awaitable<network::types::Result<void>> rename(network::connector::ConnectionContext ctx, std::string from,
                                                         std::string name) override;
    asio::awaitable<network::types::Result<void>> move_entry(network::connector::ConnectionContext ctx,
                                                             std::string from, std::string to) override;
    asio::awaitable<network::types::Result<void>> delete_entry(network::connector::ConnectionContext ctx,
                                                               std::string path) override;
    asio::awaitable<network::types::Result<void>> create_folder(network::connector::ConnectionContext ctx,
                                                                std::string path) override;
    asio::awaitable<network::types::Result<std::vector<network::connector::RemoteEntry>>>
    list_children(network::connector::ConnectionContext ctx, std::string folder) override;
    asio::awaitable<network::types::Result<std::optional<network::connector::RemoteEntry>>>
    stat(network::connector::ConnectionContext ctx, std::string path) override;
    asio::awaitable<network::types::Result<std::optional<network::connector::RemoteEntry>>>
    stat_file(network::connector::ConnectionContext ctx, std::string path) override;
    asio::awaitable<network::types::Result<void>> copy_entry(network::connector::ConnectionContext ctx,
                                                             std::string from, std::string to) override;
    asio::awaitable<network::types::Result<void>> finalize_sync(network::connector::ConnectionContext ctx) override;

private:
    std::optional<network::types::NetworkError> fault_for(const std::string& op, const std::string& path);

    std::shared_ptr<network::connector::NetworkConnector> m_inner;
    std::mutex m_mutex;
    Fault m_fault;
    std::function<void(const std::string&)> m_on_upload;
    bool m_short = false;
    std::map<std::string, std::vector<network::connector::RemoteEntry>> m_listed;
};

enum class Kind { Local, WebDav, S3 };
const char* kind_name(Kind kind);

class ShareRig {
public:
    // Every tree in `trees` is laid out in each of the three places before they are catalogued.
    explicit ShareRig(const std::vector<std::string>& trees);
    // The shares' secrets leave the keyring with the rig.
    ~ShareRig();

    std::int64_t source(Kind kind) const;
    // The page's destination record for a folder of the place ("" is its root).
    support::json::Json destination(Kind kind, const std::string& folder) const;
    // The folder path of `folder` as the catalogue stores it for that place.
    std::string folder_path(Kind kind, const std::string& folder) const;
    // Makes an empty folder in the place.
    void make_folder(Kind kind, const std::string& folder);
    // Writes one file straight into the place, around Quillmoor.
    void put(Kind kind, const std::string& relative, const std::string& content);
    // The files below `folder`, relative to it, with their contents read from the place itself.
    Tree tree_at(Kind kind, const std::string& folder);
    bool exists(Kind kind, const std::string& relative);
    // The catalogue's file paths below `folder`, relative to it.
    std::vector<std::string> rows_at(Kind kind, const std::string& folder);
    // The id of the row at the folder-relative path, or 0.
    std::int64_t row_id(Kind kind, const std::string& relative);

    SourceFixture f;
    dav::ShareDir dir;
    std::unique_ptr<dav::ApachePeer> apache;
    std::unique_ptr<PeerProcess> moto;
    network::connector::ConnectionContext bucket;
    std::shared_ptr<TapConnector> dav_tap;
    std::shared_ptr<TapConnector> s3_tap;

private:
    std::int64_t add_share(const support::json::Json& args);
    std::filesystem::path m_local;
    std::int64_t m_local_id = 0, m_dav_id = 0, m_s3_id = 0;
};

// The answer of a command run through the rig's fixture; a failure is a test
// failure and answers {"type": "command failed"}.
support::json::Json answer_of(ShareRig& rig, const char* command, const support::json::Json& args);

// Keys of a tree, in order.
std::vector<std::string> keys_of(const Tree& tree);

} // namespace quillmoor::testing
