/*
 * Holds the default bodies a protocol inherits when it has nothing of its own to do, and the pair
 * of functions that make and recognise the error of a stopped transfer.
 */
#include "network/connector/connector.hpp"

namespace quillmoor::network::connector {

namespace {
constexpr std::string_view CANCELLED_TEXT = "The transfer was cancelled";
}

types::NetworkError transfer_cancelled() { return types::NetworkError::other(std::string(CANCELLED_TEXT)); }

// Kind and text must both match, because Other carries unrelated failures too. Both functions read
// the one constant, so a new wording cannot part them.
bool is_transfer_cancelled(const types::NetworkError& error) {
    return error.kind == types::NetworkErrorKind::Other && error.message == CANCELLED_TEXT;
}

asio::awaitable<Result<void>> NetworkConnector::finalize_sync(ConnectionContext) { co_return Result<void>{}; }

asio::awaitable<Result<void>> NetworkConnector::disconnect(ConnectionContext) { co_return Result<void>{}; }

asio::awaitable<Result<std::optional<RemoteEntry>>> NetworkConnector::stat_file(ConnectionContext ctx,
                                                                                std::string path) {
    auto looking = stat(std::move(ctx), std::move(path));
    co_return co_await std::move(looking);
}

} // namespace quillmoor::network::connector
