#pragma once

// A share held in memory behind the connector contract: the test edits its
// tree, the connector lists it in batches, and a gate can hold a listing
// after a chosen batch so a test can act while a synchronisation runs.

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "models/change_item.hpp"
#include "network/connector/connector.hpp"

namespace quillmoor::testing {

class MemoryShare final : public network::connector::NetworkConnector {
public:
    // `password`: the secret "password" a connection needs.
    MemoryShare(std::string id, std::string display_name, std::string password)
        : m_id(std::move(id)), m_display(std::move(display_name)), m_password(std::move(password)) {}

    // A file (with its parents) or, with a trailing "/", a folder.
    void put(const std::string& path, std::int64_t size = 1);
    void remove(const std::string& path); // the entry and everything below it
    std::size_t batch_size = 2;
    // The listing waits before batch `n` (from 0) until released.
    void hold_before_batch(int n);
    void release();
    bool wait_until_held();
    // Fails every listing with this error while set.
    std::optional<network::types::NetworkError> enumerate_failure;
    // The server key a connection test meets, as a share trusting a
    // self-signed server would latch it; none while unset.
    std::optional<std::string> presented_key;
    int disconnect_calls() const;
    int finalize_calls() const;

    network::types::ProtocolDescriptor descriptor() const override;
    network::connector::EndpointIdentity endpoint_identity(const support::json::Json& config) const override;
    asio::awaitable<network::types::Result<network::types::ConnectionProbe>>
    test_connection(network::connector::ConnectionContext ctx) override;
    asio::awaitable<network::types::Result<models::change_item::ChangeSet>>
    enumerate(network::connector::ConnectionContext ctx, std::optional<std::string> cursor) override;
    asio::awaitable<network::types::Result<std::filesystem::path>>
        download_to_temp(network::connector::ConnectionContext, std::string, std::filesystem::path) override;
    asio::awaitable<network::types::Result<void>> download_to_file(network::connector::ConnectionContext, std::string,
                                                                   std::filesystem::path) override;
    asio::awaitable<network::types::Result<network::connector::RemoteEntry>>
        upload(network::connector::ConnectionContext, std::filesystem::path, std::string) override;
    asio::awaitable<network::types::Result<void>> rename(network::connector::ConnectionContext, std::string,
                                                         std::string) override;
    asio::awaitable<network::types::Result<void>> move_entry(network::connector::ConnectionContext, std::string,
                                                             std::string) override;
    asio::awaitable<network::types::Result<void>> delete_entry(network::connector::ConnectionContext ctx,
                                                               std::string path) override;
    asio::awaitable<network::types::Result<void>> create_folder(network::connector::ConnectionContext ctx,
                                                                std::string path) override;
    asio::awaitable<network::types::Result<std::vector<network::connector::RemoteEntry>>>
        list_children(network::connector::ConnectionContext, std::string) override;
    asio::awaitable<network::types::Result<std::optional<network::connector::RemoteEntry>>>
    stat(network::connector::ConnectionContext ctx, std::string path) override;
    asio::awaitable<network::types::Result<void>> copy_entry(network::connector::ConnectionContext, std::string,
                                                             std::string) override;
    asio::awaitable<network::types::Result<void>> finalize_sync(network::connector::ConnectionContext) override;
    asio::awaitable<network::types::Result<void>> disconnect(network::connector::ConnectionContext) override;

private:
    struct Entry {
        bool is_dir = false;
        std::int64_t size = 0;
    };
    std::optional<network::types::NetworkError> check_secrets(const network::connector::ConnectionContext& ctx) const;
    void wait_at_gate(int batch);

    std::string m_id, m_display, m_password;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, Entry> m_tree;
    int m_hold_batch = -1;
    bool m_held = false;
    int m_disconnects = 0;
    int m_finalizes = 0;
};

} // namespace quillmoor::testing
