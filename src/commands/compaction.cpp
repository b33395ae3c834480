#include "commands/compaction.hpp"

#include "commands/command_registry.hpp"
#include "maintenance/manual_compaction.hpp"
#include "maintenance/space_reclaim.hpp"
#include "persistence/db/database.hpp"
#include "support/events.hpp"
#include "support/runtime.hpp"

namespace quillmoor::commands {

namespace {

using persistence::store::Database;

// The estimate waits behind a running write for the writer lock, so it runs
// on the blocking pool rather than holding a command worker.
asio::awaitable<CommandOutput> get_compaction_estimate(CommandCall call) {
    CO_TRY_ASSIGN(auto db, call.state<Database>("db"));
    auto job = [db] { return persistence::store::compaction_estimate(*db); };
    auto estimate = co_await call.runtime().run_blocking(std::move(job));
    if (!estimate) co_return std::unexpected(estimate.error());
    co_return persistence::store::to_json(*estimate);
}

asio::awaitable<CommandOutput> compact_database(CommandCall call) {
    CO_TRY_ASSIGN(auto db, call.state<Database>("db"));
    CO_TRY_ASSIGN(auto app, call.state<events::EventEmitter>("app"));
    persistence::reclaim::start_manual_compaction(call.runtime(), *db, app);
    co_return nullptr;
}

} // namespace

void register_compaction_commands(CommandRegistry& registry) {
    registry.add_async("get_compaction_estimate", get_compaction_estimate);
    registry.add_async("compact_database", compact_database);
}

} // namespace quillmoor::commands
