/*
 * Runs one synchronisation of a network share from token to closing events, and keeps count of the
 * runs in flight so that others can wait for them. Both entry points register a cancellation token
 * and a RunMark, then go through tracked_run into run_network_sync, which performs the sync,
 * records its outcome, gives up its token and may start a successor. Claiming the source is left
 * to the caller of spawn_network_sync. Catalogue writes around the run are sent to the blocking
 * pool, while the run itself stays on the async runtime.
 */
#include "commands/source/network_course.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "cloud/credentials/credentials.hpp"
#include "commands/command_registry.hpp"
#include "commands/source/run_wait.hpp"
#include "commands/source/source_work.hpp"
#include "network/sync/perform_sync.hpp"
#include "persistence/sources/write.hpp"
#include "support/events.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"

namespace quillmoor::commands::source {

namespace {

namespace sources = persistence::sources;
using models::source::Source;
using models::source::SyncStatus;
using ::quillmoor::network::sync::NetworkSyncError;

// Marks a run in flight for as long as it lives.
class RunMark {
public:
    // Counting starts at construction, not when the coroutine first runs, so a run that is spawned
    // but not yet scheduled already shows as running. Copying is deleted because a second
    // destructor would count the same run out twice.
    RunMark(std::shared_ptr<NetworkSyncRuns> runs, std::int64_t id) : m_runs(std::move(runs)), m_id(id) {
        m_runs->begin(m_id);
    }
    ~RunMark() { m_runs->end(m_id); }
    RunMark(const RunMark&) = delete;
    RunMark& operator=(const RunMark&) = delete;

private:
    std::shared_ptr<NetworkSyncRuns> m_runs;
    std::int64_t m_id;
};

// Status, events and log line of a run's end; failed writes and emits are ignored.
void record_outcome(const NetworkWork& work, const Source& source,
                    const ::quillmoor::network::sync::SyncOutcome& outcome) {
    auto log = support::log::get(LOG_TARGET);
    if (outcome) {
        // Success writes no status here and emits nothing; the counts only reach the log.
        log->info("Network sync completed for {}: {} added, {} updated, {} deleted", source.name, outcome->added,
                  outcome->updated, outcome->deleted);
        return;
    }
    const auto& error = outcome.error();
    if (std::holds_alternative<::quillmoor::network::sync::SyncCancelled>(error.cause)) {
        // A first sync cut short holds part of the share at most: like one
        // the process died in, it shows as never synchronised.
        const auto status = source.last_synced_at ? SyncStatus::Idle : SyncStatus::Error;
        (void)sources::update_source_sync_status(work.db, source.id, status, std::nullopt);
        (void)work.emitter->emit(CLOUD_SYNC_CANCELLED, nlohmann::ordered_json{{"sourceId", source.id}});
        log->info("Network sync cancelled for {}", source.name);
        return;
    }
    auto text = error.display();
    (void)sources::update_source_sync_status(work.db, source.id, SyncStatus::Error, text);
    // Of the failures, only a database error is emitted from here; the others leave their text in
    // the stored status and the log.
    if (std::holds_alternative<::quillmoor::network::sync::SyncDatabaseError>(error.cause))
        (void)work.emitter->emit(::quillmoor::network::sync::CLOUD_SYNC_ERROR,
                                 nlohmann::ordered_json{{"error", text}, {"sourceId", source.id}});
    log->error("Network sync failed for {}: {}", source.name, text);
}

// Declared ahead because the calls form a circle: this run may end in follow_new_patterns, which
// spawns another tracked_run.
asio::awaitable<void> run_network_sync(NetworkWork work, Source source,
                                       std::shared_ptr<::quillmoor::network::connector::NetworkConnector> connector,
                                       cloud::sync::CancellationToken token);

// Holds the mark until the whole run is over, including the step that may spawn a successor. The
// successor's mark is made inside that step, so the source's count goes 1, 2, 1 and a waiter never
// sees a gap between the two runs. Should the run throw, the mark goes with the coroutine's frame.
asio::awaitable<void> tracked_run(NetworkWork work, Source source,
                                  std::shared_ptr<::quillmoor::network::connector::NetworkConnector> connector,
                                  cloud::sync::CancellationToken token, std::shared_ptr<RunMark> mark) {
    auto running = run_network_sync(work, std::move(source), std::move(connector), std::move(token));
    co_await std::move(running);
    mark.reset();
}

} // namespace

void NetworkSyncRuns::begin(std::int64_t source_id) {
    std::lock_guard lock(m_mutex);
    // A source without an entry starts from 0, so its first run makes the count 1.
    ++m_running[source_id];
}

void NetworkSyncRuns::end(std::int64_t source_id) {
    std::lock_guard lock(m_mutex);
    // The entry must go at zero, since running() tests for its presence and not its value. With
    // two overlapping runs, the first end leaves 1 and the source still counts as running.
    if (--m_running[source_id] <= 0) m_running.erase(source_id);
}

bool NetworkSyncRuns::running(std::int64_t source_id) const {
    std::lock_guard lock(m_mutex);
    return m_running.contains(source_id);
}

// Polls every 20 ms and gives up at the limit. The mutex is held only inside running(), never
// across a suspension. The count is looked at before the deadline, so a run that ended during the
// last pause still gives true.
asio::awaitable<bool> NetworkSyncRuns::wait_for_end(std::int64_t source_id) const {
    auto deadline = std::chrono::steady_clock::now() + RUN_WIND_DOWN_LIMIT;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (running(source_id)) {
        if (std::chrono::steady_clock::now() >= deadline) co_return false;
        timer.expires_after(std::chrono::milliseconds(20));
        co_await timer.async_wait(asio::use_awaitable);
    }
    co_return true;
}

::quillmoor::network::sync::SecretReader keychain_secret_reader(support::Runtime& runtime) {
    // The coroutine reaches `runtime` through this closure, so the reader has to stay alive until
    // a read it started has finished, and the runtime has to outlive the reader.
    return [&runtime](std::string key) -> asio::awaitable<std::expected<support::json::Json, std::string>> {
        auto read = [key] { return cloud::credentials::get_secret_json(key); };
        auto secrets = co_await runtime.run_blocking(std::move(read));
        // The secret store's own sentence ("The keyring is locked: ...")
        // says what is wrong; "Credential error" before it says nothing more.
        if (!secrets) co_return std::unexpected(secrets.error().text.value_or(secrets.error().display()));
        co_return std::move(*secrets);
    };
}

std::expected<NetworkWork, std::string> network_work(const CommandCall& call) {
    // The first shared state that is absent ends the construction with its error text. `sleep` is
    // not set here and keeps its default.
    NetworkWork work{
        .db = *TRY(call.state<persistence::store::Database>("db")),
        .emitter = TRY(call.state<events::EventEmitter>("app")),
        .runtime = &call.runtime(),
        .cancellation = TRY(call.state<cloud::sync::SyncCancellation>("syncCancellation")),
        .registry = TRY(call.state<::quillmoor::network::registry::ConnectorRegistry>("registry")),
        .runs = TRY(call.state<NetworkSyncRuns>("networkSyncRuns")),
        .read_secret = keychain_secret_reader(call.runtime()),
    };
    return work;
}

std::expected<std::shared_ptr<::quillmoor::network::connector::NetworkConnector>, std::string>
network_connector_for(const NetworkWork& work, const Source& source) {
    // Needs a network source: network() is dereferenced unchecked.
    auto connector = work.registry->get(source.network()->protocol);
    if (!connector) return std::unexpected(connector.error().display());
    return std::move(*connector);
}

std::expected<void, std::string> claim_network_sync(const NetworkWork& work, std::int64_t source_id) {
    // Two different refusals: a failed catalogue write returns its own text through TRY, while a
    // claim that was not granted becomes the "already in progress" sentence.
    if (!TRY(sources::claim_sync_status(work.db, source_id))) return std::unexpected(SYNC_ALREADY_IN_PROGRESS);
    return {};
}

asio::awaitable<void>
sync_network_source_now(NetworkWork work, Source source,
                        std::shared_ptr<::quillmoor::network::connector::NetworkConnector> connector) {
    // Token and mark come into being when this coroutine is first awaited, not when it is called.
    auto token = work.cancellation->create(source.id);
    auto mark = std::make_shared<RunMark>(work.runs, source.id);
    auto running = tracked_run(work, std::move(source), std::move(connector), std::move(token), std::move(mark));
    co_await std::move(running);
}

void spawn_network_sync(const NetworkWork& work, Source source,
                        std::shared_ptr<::quillmoor::network::connector::NetworkConnector> connector) {
    // Registered before co_spawn, so a release that follows at once finds a token to cancel and a
    // run to wait for. Both also need source.id before the source is moved away.
    auto token = work.cancellation->create(source.id);
    auto mark = std::make_shared<RunMark>(work.runs, source.id);
    asio::co_spawn(work.runtime->executor(),
                   tracked_run(work, std::move(source), std::move(connector), std::move(token), std::move(mark)),
                   asio::detached);
}

namespace {

// New patterns stored while the run listed under the old ones: a complete
// listing under them follows a run that succeeded; after one that did not,
// the cursor is forgotten so that the next sync lists everything.
void follow_new_patterns(const NetworkWork& work, const Source& listed,
                         std::shared_ptr<::quillmoor::network::connector::NetworkConnector> connector, bool succeeded) {
    if (!repatterned_during_run(work.db, listed)) return;
    if (succeeded && !claim_network_sync(work, listed.id)) return; // a run under the new patterns has begun
    (void)sources::update_source_delta_token(work.db, listed.id, std::nullopt);
    // After a failed or cancelled run nothing was claimed, so the status from record_outcome
    // stands and only the cursor is gone.
    if (!succeeded) return;
    auto current = stored_source(work.db, listed.id);
    // The claim above has set "syncing" and no run will follow to end it; without this write later
    // claims would be refused.
    if (!current) {
        (void)sources::update_source_sync_status(work.db, listed.id, SyncStatus::Idle, std::nullopt);
        return;
    }
    spawn_network_sync(work, std::move(*current), std::move(connector));
}

asio::awaitable<void> run_network_sync(NetworkWork work, Source source,
                                       std::shared_ptr<::quillmoor::network::connector::NetworkConnector> connector,
                                       cloud::sync::CancellationToken token) {
    ::quillmoor::network::sync::SyncEnvironment env{work.runtime, work.db, work.emitter, work.read_secret, work.sleep};
    auto syncing = ::quillmoor::network::sync::perform_network_sync(env, source, connector, token);
    auto outcome = co_await std::move(syncing);
    // Capturing by reference holds because this coroutine stays suspended, with its locals alive,
    // until the pool has finished the step.
    auto closing = [&] {
        record_outcome(work, source, outcome);
        events::emit_source_count(*work.emitter, work.db, source.id);
    };
    co_await work.runtime->run_blocking(closing);
    // The token is given up before the next step, which may register a new one for the same
    // source.
    work.cancellation->remove_own(source.id, token);
    // Comes after the outcome is recorded, so a successor's claim is not overwritten by this run's
    // closing status. The connector can be moved here, as this is its last use.
    auto following = [&] { follow_new_patterns(work, source, std::move(connector), outcome.has_value()); };
    co_await work.runtime->run_blocking(following);
}

} // namespace

} // namespace quillmoor::commands::source
