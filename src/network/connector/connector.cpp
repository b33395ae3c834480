#include "network/connector/connector.hpp"

namespace quillmoor::network::connector {

asio::awaitable<Result<void>> NetworkConnector::finalize_sync(ConnectionContext) { co_return Result<void>{}; }

asio::awaitable<Result<void>> NetworkConnector::disconnect(ConnectionContext) { co_return Result<void>{}; }

} // namespace quillmoor::network::connector
