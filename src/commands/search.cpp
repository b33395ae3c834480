/*
 * Runs the content search commands as coroutines on top of the shared search orchestrator. A
 * content search decodes its request, awaits the orchestrator's outcome and answers with the
 * response; if that outcome names cloud sources, a separate detached task searches them and
 * reports through events. The other commands add or remove a search source or ask the provider for
 * its health, and each awaits one call and converts its result.
 */
#include "commands/search.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "commands/answer.hpp"
#include "commands/cloud_search/adapter_builder.hpp"
#include "commands/command_registry.hpp"
#include "persistence/db/database.hpp"
#include "search/cloud_search/cloud_searches.hpp"
#include "search/content_search.hpp"
#include "search/orchestrator/search_orchestrator.hpp"
#include "support/events.hpp"
#include "support/runtime.hpp"

namespace quillmoor::commands {

namespace {

using search::orchestrator::SearchOrchestrator;
using Texts = std::vector<std::string>;

// Only the query and the scope paths are required. The other fields stay absent when not sent, so
// the code that uses them can tell "not given" from an empty list or a zero.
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

// The cloud accounts are searched after the answer, by a task nothing waits
// for or cancels; its events carry the answer's search id.
void start_cloud_searches(const CommandCall& call, std::shared_ptr<events::EventEmitter> emitter,
                          const search::ContentSearchRequest& request, search::ContentSearchOutcome& outcome) {
    // The task outlives the command, so everything it needs is copied or moved into this request,
    // not borrowed from the caller.
    search::cloud_search::CloudSearchRequest cloud;
    cloud.search_id = outcome.response.search_id;
    cloud.query = request.query;
    cloud.extensions = request.extensions;
    // An absent limit takes the cloud default; a given one, such as 50, is used as it is.
    cloud.max_results = request.max_results.value_or(search::DEFAULT_CLOUD_MAX_RESULTS);
    // Moves the sources out of the caller's outcome, whose response stays intact for the answer.
    cloud.sources = std::move(outcome.cloud_sources);
    auto task = search::cloud_search::run_cloud_searches(
        std::move(emitter), cloud_search::cloud_adapter_builder(call.runtime()), std::move(cloud));
    // detached discards the task's result, an exception included, so a failure here cannot reach
    // the command's answer.
    asio::co_spawn(call.runtime().executor(), std::move(task), asio::detached);
}

// The call is taken by value so that it lives in the coroutine frame across the co_await; a
// reference could dangle once the caller has returned.
asio::awaitable<CommandOutput> content_search(CommandCall call) {
    CO_TRY_ASSIGN(auto request, content_search_request(call));
    CO_TRY_ASSIGN(auto orchestrator, call.state<SearchOrchestrator>("orchestrator"));
    CO_TRY_ASSIGN(auto db, call.state<persistence::store::Database>("db"));
    CO_TRY_ASSIGN(auto emitter, call.state<events::EventEmitter>("app"));
    // The request is passed as a named local, which the frame keeps alive until the search is
    // done.
    auto searching = search::content_search(*orchestrator, call.runtime(), *db, request);
    auto outcome = co_await std::move(searching);
    if (!outcome) co_return std::unexpected(std::move(outcome.error()));
    // Reached only after a successful search, because the cloud task needs the search id from its
    // response.
    if (!outcome->cloud_sources.empty()) start_cloud_searches(call, emitter, request, *outcome);
    co_return nlohmann::ordered_json(outcome->response);
}

// Here "sourceId" is text, while the "sourceIds" of a content search are numbers.
asio::awaitable<CommandOutput> register_search_source(CommandCall call) {
    CO_TRY_ASSIGN(auto source_id, call.arg<std::string>("sourceId"));
    CO_TRY_ASSIGN(auto root_path, call.arg<std::string>("rootPath"));
    CO_TRY_ASSIGN(auto orchestrator, call.state<SearchOrchestrator>("orchestrator"));
    auto registering = orchestrator->register_source(std::move(source_id), std::move(root_path));
    auto registered = co_await std::move(registering);
    // Success and failure both go through answer(), so there is no early return for a failed
    // registration.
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
    // Asks the provider directly, so the check needs no arguments and no database.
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
