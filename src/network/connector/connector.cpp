#include "network/connector/connector.hpp"

namespace quillmoor::network::connector {

asio::awaitable<Result<void>> NetworkConnector::finalize_sync(ConnectionContext) { co_return Result<void>{}; }

asio::awaitable<Result<void>> NetworkConnector::disconnect(ConnectionContext) { co_return Result<void>{}; }

asio::awaitable<Result<std::optional<RemoteEntry>>> NetworkConnector::stat_file(ConnectionContext ctx,
                                                                                std::string path) {
    auto looking = stat(std::move(ctx), std::move(path));
    co_return co_await std::move(looking);
}

} // namespace quillmoor::network::connector
