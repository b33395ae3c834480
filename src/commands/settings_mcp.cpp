// The MCP server switch: the running server changes first, and the
// preference is stored only when that worked, so the next launch obeys what
// the user last saw succeed.

#include "commands/settings_mcp.hpp"
#include "commands/cloud_links.hpp"
#include "commands/cloud_search/adapter_builder.hpp"
#include "commands/file_access.hpp"
#include "commands/preview_places.hpp"
#include "commands/settings_common.hpp"
#include "commands/settings_parts.hpp"
#include "mcp/async_gate.hpp"
#include "mcp/server/server_state.hpp"
#include "network/registry/registry.hpp"
#include "search/orchestrator/search_orchestrator.hpp"
#include "support/dirs.hpp"

namespace quillmoor::commands::settings {

namespace keys = persistence::settings::keys;

namespace {

// Whole calls of the setter take turns, so the running server and the stored
// preference always end up from the same call.
mcp::AsyncGate& switch_turns() {
    static mcp::AsyncGate gate(1);
    return gate;
}

// The search orchestrator and the desktop launcher are taken when registered.
mcp::tools::ToolServices switch_services(const CommandCall& call, const Database& db) {
    auto orchestrator = call.state<search::orchestrator::SearchOrchestrator>("searchOrchestrator");
    auto opener = call.state<DesktopLauncher>("opener");
    auto registry = call.state<network::registry::ConnectorRegistry>("registry");
    return mcp_services(db, call.runtime(), orchestrator ? *orchestrator : nullptr,
                        opener ? **opener : platform::desktop::system_launcher(), registry ? *registry : nullptr);
}

asio::awaitable<CommandOutput> get_mcp_server_enabled(CommandCall call) {
    CO_TRY_ASSIGN(auto db, call.state<Database>("db"));
    co_return read_mcp_server_enabled(*db);
}

asio::awaitable<CommandOutput> set_mcp_server_enabled(CommandCall call) {
    CO_TRY_ASSIGN(auto db, call.state<Database>("db"));
    CO_TRY_ASSIGN(auto server, call.state<mcp::server::McpServerState>("mcp"));
    CO_TRY_ASSIGN(auto value, call.arg<bool>("value"));
    auto waiting = switch_turns().acquire();
    auto turn = co_await std::move(waiting);
    auto applying = apply_mcp_server_enabled(*server, switch_services(call, *db), value);
    auto applied = co_await std::move(applying);
    if (!applied) co_return std::unexpected(applied.error());
    auto written =
        persistence::settings::write_key(*db, keys::MCP_SERVER_ENABLED, persistence::settings::bool_text(value));
    if (written) co_return nullptr;
    // A server the stored preference does not ask for would not start again
    // at the next launch: end it now.
    if (value) {
        auto stopping = server->stop();
        co_await std::move(stopping);
    }
    co_return std::unexpected(written.error());
}

} // namespace

bool read_mcp_server_enabled(const Database& db) {
    auto text = persistence::settings::read_key(db, keys::MCP_SERVER_ENABLED);
    return text && persistence::settings::parse_bool(*text);
}

mcp::tools::ToolServices mcp_services(const Database& db, support::Runtime& runtime,
                                      std::shared_ptr<search::orchestrator::SearchOrchestrator> orchestrator,
                                      platform::desktop::Launcher launcher,
                                      std::shared_ptr<network::registry::ConnectorRegistry> registry) {
    auto access = file::remote_access(db, runtime, std::move(registry));
    auto resolve = [access](models::indexed_file::IndexedFile record) {
        return file::resolve_physical_path(access, file::identity_of(record));
    };
    mcp::tools::ToolServices services{
        db, &runtime, QUILLMOOR_VERSION, std::move(orchestrator), std::move(resolve), std::move(launcher)};
    services.resolve_link = [access](std::int64_t source_id, std::string remote_id, std::string path) {
        return file::resolve_cloud_file_link(access, source_id, std::move(remote_id), std::move(path));
    };
    services.cloud_search = cloud_search::cloud_adapter_builder(runtime);
    return services;
}

asio::awaitable<std::expected<void, std::string>>
apply_mcp_server_enabled(mcp::server::McpServerState& server, mcp::tools::ToolServices services, bool enabled) {
    if (!enabled) {
        auto stopping = server.stop();
        co_await std::move(stopping);
        co_return std::expected<void, std::string>{};
    }
    auto starting = server.start(support::dirs::app_data_dir(), std::move(services));
    co_return co_await std::move(starting);
}

void register_mcp_switch_commands(CommandRegistry& registry) {
    registry.add_catalogue("get_mcp_server_enabled", get_mcp_server_enabled);
    registry.add_catalogue("set_mcp_server_enabled", set_mcp_server_enabled);
}

} // namespace quillmoor::commands::settings
