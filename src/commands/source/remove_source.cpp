// "remove_source": stops what works on the source, marks it "removing",
// tells the interface and hands the deletion of its rows to a removal job.
//
// The source's index run or synchronisation is cancelled and awaited
// before "removing" is stored (and the batch writer skips a source being
// removed): a run that went on writing after that would put rows back
// behind the removal (and send its closing events after "source-removed").

#include "commands/command_registry.hpp"
#include "commands/source/cloud_branches.hpp"
#include "commands/source/network_branches.hpp"
#include "commands/source/run_wait.hpp"
#include "commands/source/source_commands.hpp"
#include "commands/source/watches.hpp"
#include "maintenance/reclaim_results.hpp"
#include "maintenance/source_removal.hpp"
#include "persistence/sources/write.hpp"
#include "support/events.hpp"

namespace quillmoor::commands::source {

namespace {

namespace sources = persistence::sources;

// What a local source runs outside the catalogue: its index run and its watch.
asio::awaitable<void> release_local_source(const SourceWork& work, std::int64_t id) {
    work.tasks->cancel_task(id);
    unwatch_source_folder(work, id);
    auto winding_down = wait_for_runs_to_end(*work.tasks, id);
    co_await std::move(winding_down);
}

asio::awaitable<CommandOutput> remove_source(CommandCall call) {
    CO_TRY_ASSIGN(auto id, source_id_arg(call, "id"));
    CO_TRY_ASSIGN(auto work, source_work(call));
    CO_TRY_ASSIGN(auto source, stored_source(work.db, id));
    if (source.cloud()) {
        CO_TRY_ASSIGN(auto cloud, cloud_work(call));
        auto releasing = release_cloud_source(cloud, source);
        co_await std::move(releasing);
    } else if (source.network()) {
        auto releasing = release_network_source(call, source);
        auto released = co_await std::move(releasing);
        CO_TRY_VOID(released);
    } else {
        auto releasing = release_local_source(work, id);
        co_await std::move(releasing);
    }
    CO_TRY_VOID(sources::update_source_sync_status(work.db, id, models::source::SyncStatus::Removing, std::nullopt));
    if (source.local()) {
        // After "removing" is stored, so start-up's registration of the stored
        // sources, running at the same time, cannot bring the root back.
        auto unregistering = remove_search_root(work, id);
        co_await std::move(unregistering);
    }
    (void)work.emitter->emit(persistence::reclaim::SOURCE_REMOVED, nlohmann::ordered_json{{"id", id}});
    persistence::reclaim::start_source_removal(*work.runtime, work.db, work.emitter, id, source.file_count);
    co_return nullptr;
}

} // namespace

void register_removal_commands(CommandRegistry& registry) { registry.add_catalogue("remove_source", remove_source); }

} // namespace quillmoor::commands::source
