// "test_network_connection" and "list_network_protocols": what the add-share
// form needs before anything is stored.

#include "commands/command_registry.hpp"
#include "commands/network/network_commands.hpp"
#include "commands/network/segregate.hpp"
#include "network/registry/registry.hpp"
#include "support/log.hpp"

namespace quillmoor::commands::network {

namespace {

namespace connector = ::quillmoor::network::connector;
using ::quillmoor::network::registry::ConnectorRegistry;

// Stores nothing: no row, no secret.
asio::awaitable<CommandOutput> test_network_connection(CommandCall call) {
    CO_TRY_ASSIGN(auto protocol, call.arg<std::string>("protocol"));
    CO_TRY_ASSIGN(auto config, call.arg<support::json::Json>("config"));
    CO_TRY_ASSIGN(auto secrets, call.arg<support::json::Json>("secrets"));
    CO_TRY_ASSIGN(auto registry, call.state<ConnectorRegistry>("registry"));
    // An unknown protocol ends the call here with the registry's own text, before the settings are
    // divided.
    auto found = registry->get(protocol);
    if (!found) co_return std::unexpected(found.error().display());
    auto share = *found;
    // The descriptor's flags decide what counts as a secret, so a password sent inside "config"
    // still reaches the connector among the secrets.
    auto settings = segregate_submitted(share->descriptor(), config, secrets);
    auto testing = share->test_connection(
        connector::ConnectionContext{std::nullopt, std::move(settings.config), std::move(settings.secrets)});
    auto probe = co_await std::move(testing);
    // The same error text goes to the log and to the caller. The log line names the protocol and
    // the error but none of the submitted settings.
    if (!probe) {
        support::log::get(LOG_TARGET)
            ->warn("test_network_connection failed for {}: {}", protocol, probe.error().display());
        co_return std::unexpected(probe.error().display());
    }
    co_return nlohmann::ordered_json(*probe);
}

CommandOutput list_network_protocols(const CommandCall& call) {
    // Fails when no registry is held under "registry"; otherwise the answer is built from the
    // registered descriptors alone, with no connection made.
    auto registry = TRY(call.state<ConnectorRegistry>("registry"));
    return nlohmann::ordered_json(registry->descriptors());
}

} // namespace

void register_connection_commands(CommandRegistry& registry) {
    // The test has to wait for the share's reply, so it is a coroutine added with add_async. The
    // listing waits for nothing and is a plain function.
    registry.add_async("test_network_connection", test_network_connection);
    registry.add_sync("list_network_protocols", list_network_protocols);
}

void register_network_commands(CommandRegistry& registry) {
    register_add_network_source(registry);
    register_connection_commands(registry);
    register_share_folder_commands(registry);
}

} // namespace quillmoor::commands::network
