#include "commands/search.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/answer.hpp"
#include "commands/command_registry.hpp"
#include "search/content_search.hpp"
#include "search/orchestrator/search_orchestrator.hpp"

namespace quillmoor::commands {

namespace {

using search::orchestrator::SearchOrchestrator;
using Texts = std::vector<std::string>;

std::expected<search::ContentSearchRequest, std::string> content_search_request(const CommandCall& call) {
    search::ContentSearchRequest request;
    request.query = TRY(call.arg<std::string>("query"));
    request.scope_paths = TRY(call.arg<Texts>("scopePaths"));
    request.extensions = TRY(call.arg<std::optional<Texts>>("extensions"));
    request.source_ids = TRY(call.arg<std::optional<std::vector<std::uint64_t>>>("sourceIds"));
    request.max_results = TRY(call.arg<std::optional<std::uint64_t>>("maxResults"));
    request.sort_order = TRY(call.arg<std::optional<search::provider::SortOrder>>("sortOrder"));
    return request;
}

// The bodies only wait: the provider does its blocking work on the blocking pool.

asio::awaitable<CommandOutput> content_search(CommandCall call) {
    CO_TRY_ASSIGN(auto request, content_search_request(call));
    CO_TRY_ASSIGN(auto orchestrator, call.state<SearchOrchestrator>("orchestrator"));
    auto searching = search::content_search(*orchestrator, std::move(request));
    auto response = co_await std::move(searching);
    co_return answer(response);
}

asio::awaitable<CommandOutput> register_search_source(CommandCall call) {
    CO_TRY_ASSIGN(auto source_id, call.arg<std::string>("sourceId"));
    CO_TRY_ASSIGN(auto root_path, call.arg<std::string>("rootPath"));
    CO_TRY_ASSIGN(auto orchestrator, call.state<SearchOrchestrator>("orchestrator"));
    auto registering = orchestrator->register_source(std::move(source_id), std::move(root_path));
    auto registered = co_await std::move(registering);
    co_return answer(registered);
}

asio::awaitable<CommandOutput> remove_search_source(CommandCall call) {
    CO_TRY_ASSIGN(auto source_id, call.arg<std::string>("sourceId"));
    CO_TRY_ASSIGN(auto orchestrator, call.state<SearchOrchestrator>("orchestrator"));
    auto removing = orchestrator->remove_source(std::move(source_id));
    auto removed = co_await std::move(removing);
    co_return answer(removed);
}

asio::awaitable<CommandOutput> search_health(CommandCall call) {
    CO_TRY_ASSIGN(auto orchestrator, call.state<SearchOrchestrator>("orchestrator"));
    auto checking = orchestrator->provider().health_check();
    auto status = co_await std::move(checking);
    co_return answer(status);
}

} // namespace

void register_search_commands(CommandRegistry& registry) {
    registry.add_async("content_search", content_search);
    registry.add_async("register_search_source", register_search_source);
    registry.add_async("remove_search_source", remove_search_source);
    registry.add_async("search_health", search_health);
}

} // namespace quillmoor::commands
