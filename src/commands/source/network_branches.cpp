/*
 * Starts synchronisations of network shares and shuts a share down ahead of its removal. A start
 * does everything that can be refused first, then claims the source and passes a fresh copy of it
 * to spawn_network_sync, which runs on its own. A release reaches such a run through the shared
 * cancellation registry and run counts, and touches connector and secrets only after the wait.
 */
#include "commands/source/network_branches.hpp"

#include "cloud/credentials/credentials.hpp"
#include "commands/command_registry.hpp"
#include "commands/source/network_course.hpp"
#include "commands/source/run_wait.hpp"
#include "commands/source/source_work.hpp"
#include "network/sync/sync_support.hpp"
#include "persistence/sources/write.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"

namespace quillmoor::commands::source {

namespace {

namespace sources = persistence::sources;
using models::source::Source;
using models::source::SyncStatus;

bool forgets_cursor(CourseKind kind) { return kind == CourseKind::FullResync || kind == CourseKind::IgnoreChange; }

// After the claim: a failure puts the status back to what it was.
std::expected<Source, std::string> reread_after_claim(const NetworkWork& work, const Source& claimed) {
    auto source = stored_source(work.db, claimed.id);
    // The status written back is the one from before the claim, never "syncing", since
    // start_network_course has already refused that. Its own failure is ignored, so the caller
    // gets the read error.
    if (!source) (void)sources::update_source_sync_status(work.db, claimed.id, claimed.sync_status, std::nullopt);
    return source;
}

} // namespace

std::expected<void, std::string> start_network_course(const CommandCall& call, const Source& source, CourseKind kind) {
    if (source.sync_status == SyncStatus::Syncing) return std::unexpected(SYNC_ALREADY_IN_PROGRESS);
    auto work = TRY(network_work(call));
    // Looked up before the claim, so an unknown protocol leaves cursor and status untouched.
    auto connector = TRY(network_connector_for(work, source));
    if (forgets_cursor(kind)) TRY(sources::update_source_delta_token(work.db, source.id, std::nullopt));
    TRY(claim_network_sync(work, source.id));
    // The caller's copy predates the cursor reset; the run must start from the stored row.
    auto current = TRY(reread_after_claim(work, source));
    spawn_network_sync(work, std::move(current), std::move(connector));
    return {};
}

asio::awaitable<std::expected<void, std::string>> release_network_source(CommandCall call, Source source) {
    CO_TRY_ASSIGN(auto work, network_work(call));
    work.cancellation->cancel(source.id);
    auto stopping = work.runs->wait_for_end(source.id);
    if (!co_await std::move(stopping))
        support::log::get(LOG_TARGET)
            ->warn("The synchronisation of source {} did not stop within {}s; removing it all the same", source.id,
                   RUN_WIND_DOWN_LIMIT.count());
    if (auto connector = work.registry->get(source.network()->protocol)) {
        auto building = ::quillmoor::network::sync::connection_context(source, work.read_secret);
        auto context = co_await std::move(building);
        if (context) {
            auto disconnecting = (*connector)->disconnect(std::move(*context));
            auto done = co_await std::move(disconnecting);
            if (!done)
                support::log::get(LOG_TARGET)->warn("Warning: Connector disconnect failed: {}", done.error().display());
        }
    }
    // Secrets go last, because building the connection context for the disconnect reads them.
    if (const auto& key = source.network()->credential_key) {
        auto deleting = [key = *key] { cloud::credentials::delete_credential(key); };
        co_await work.runtime->run_blocking(std::move(deleting));
    }
    co_return std::expected<void, std::string>{};
}

} // namespace quillmoor::commands::source
