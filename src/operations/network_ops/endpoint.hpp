#pragma once

// The shared ground of every transfer that touches a network share: a
// source id resolved into its connector and connection context, what the
// transfers need around it (catalogue, registry, secrets, retry pause), and
// the rules for remote paths and names.

#include <cstdint>
#include <expected>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "network/connector/connector.hpp"
#include "network/registry/registry.hpp"
#include "network/retry/retry.hpp"
#include "network/sync/sync_support.hpp"
#include "network/types/descriptor.hpp"
#include "persistence/db/database.hpp"

namespace quillmoor::support {
class Runtime;
}

namespace quillmoor::operations::network_ops {

// A failure text shown to the user.
template <class T> using Outcome = std::expected<T, std::string>;

// What every share transfer works with; copies are cheap.
struct ShareServices {
    persistence::store::Database db;
    std::shared_ptr<network::registry::ConnectorRegistry> registry;
    network::sync::SecretReader read_secret;
    network::retry::Sleeper sleep = network::retry::timer_sleeper();
    // For the cloud drives' token refresh; lives as long as the application.
    support::Runtime* runtime = nullptr;
    // The operation's cancellation, handed to every endpoint resolved from
    // here: it stops an upload or download in flight.
    std::stop_token cancel{};
};

// The failure text of a transfer stopped by the operation's cancellation.
inline constexpr const char* OPERATION_CANCELLED = "Operation cancelled";

// One network source resolved for a transfer.
struct NetworkEndpoint {
    std::shared_ptr<network::connector::NetworkConnector> connector;
    network::connector::ConnectionContext context;
    std::int64_t source_id = 0;
    network::types::ConnectorCapabilities capabilities;
    network::retry::Sleeper sleep = network::retry::timer_sleeper();
};

// Source row, connector, descriptor, context, in that order: "Source not
// found", "Not a network source", the registry's or the context's text.
asio::awaitable<Outcome<NetworkEndpoint>> resolve_endpoint(const ShareServices& services, std::int64_t source_id);

// "/{parent}/{name}" with the parent's leading and trailing '/' removed, or
// "/{name}" for the root. Nothing else is normalised.
std::string join_remote(std::string_view parent, std::string_view name);

// The text before a path's last '/' (empty when there is none).
std::string parent_of_remote(std::string_view path);

// The text after the last '/' (the whole text when there is none); '\' is a name character.
std::string last_name(std::string_view path);

// A name that is exactly one path segment: not empty, not "." or "..", no
// '/' and no NUL. Names from the far side of a transfer are checked with it
// before they are joined into a local path or a remote key.
bool is_safe_name(std::string_view name);

// "Unsafe name '{}': a name must be one path segment".
std::string unsafe_name_message(std::string_view name);

} // namespace quillmoor::operations::network_ops
