#pragma once

// The connector calls of the transfers, each wrapped in its retry policy
// under its label, with failures turned into their display texts.

#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "operations/network_ops/endpoint.hpp"

namespace quillmoor::operations::network_ops {

using network::connector::RemoteEntry;

// "stat": the entry at `path`, or none.
asio::awaitable<Outcome<std::optional<RemoteEntry>>> stat_remote(const NetworkEndpoint& endpoint, std::string path);

// "list_children".
asio::awaitable<Outcome<std::vector<RemoteEntry>>> list_remote(const NetworkEndpoint& endpoint, std::string folder);

// "create_folder"; an existing folder is success.
asio::awaitable<Outcome<void>> create_remote_folder(const NetworkEndpoint& endpoint, std::string path);

// "delete"; an absent entry counts as deleted.
asio::awaitable<Outcome<void>> delete_remote(const NetworkEndpoint& endpoint, std::string path);

// A move or rename under the confirmed retry: after a transient failure the
// share is asked whether `from` is gone and `to` is there.
asio::awaitable<Outcome<void>> move_remote(const NetworkEndpoint& endpoint, std::string label, std::string from,
                                           std::string to);

// The same for a rename to `new_name` in the same folder, landing at `to`.
asio::awaitable<Outcome<void>> rename_remote(const NetworkEndpoint& endpoint, std::string from, std::string new_name,
                                             std::string to);

} // namespace quillmoor::operations::network_ops
