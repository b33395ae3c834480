#include "network/sync/perform_sync.hpp"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

#include <asio/experimental/concurrent_channel.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "cloud/sync/folder_diff.hpp"
#include "cloud/sync/ignore.hpp"
#include "models/change_item.hpp"
#include "network/connector/upload_leftovers.hpp"
#include "persistence/folders/batch.hpp"
#include "persistence/folders/file_deletions.hpp"
#include "persistence/sources/sources.hpp"
#include "persistence/sources/write.hpp"
#include "support/error.hpp"
#include "support/events.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"
#include "support/verify.hpp"

namespace quillmoor::network::sync {

namespace {

using models::change_item::ChangeSet;
using types::NetworkError;

std::shared_ptr<spdlog::logger> log() { return support::log::get(SYNC_LOG_TARGET); }

// Entries per catalogue write when the connector's batches are smaller.
constexpr std::size_t WRITE_CHUNK = 1000;

// What one run carries between its stages.
struct RunState {
    bool cursor_sync = false;
    std::optional<std::string> current_cursor;
    std::optional<std::unordered_set<std::string>> seen_remote_ids;
    std::optional<std::unordered_set<std::string>> seen_folder_paths;
    std::optional<std::string> last_cursor;
    std::vector<std::string> all_retained;
    std::vector<std::string> leftovers;
    SyncCounts counts;
    bool wrote_rows = false;
    bool complete = true;
    // Where the catalogue's writes stood before the listing began; rows
    // written later (a copy, rename or move on the share during the run)
    // are not the listing's to remove.
    persistence::folders::RowMark written_before;

    cloud::sync::SeenEntries seen() {
        return {seen_remote_ids ? &*seen_remote_ids : nullptr, seen_folder_paths ? &*seen_folder_paths : nullptr};
    }
};

// Turns the run's cancellation into a stop of its requests and pauses,
// which the HTTP transfers heed from any thread.
class StopOnCancel {
public:
    explicit StopOnCancel(const cloud::sync::CancellationToken& cancel)
        : m_cancel(cancel), m_id(cancel.on_cancel([source = m_source]() mutable { source.request_stop(); })) {}
    ~StopOnCancel() { m_cancel.remove_callback(m_id); }
    StopOnCancel(const StopOnCancel&) = delete;
    StopOnCancel& operator=(const StopOnCancel&) = delete;
    std::stop_token token() const { return m_source.get_token(); }

private:
    cloud::sync::CancellationToken m_cancel;
    std::stop_source m_source;
    std::uint64_t m_id;
};

void emit(events::EventEmitter& emitter, const char* name, nlohmann::ordered_json payload) {
    (void)emitter.emit(name, payload);
}

RunState initial_state(const models::source::Source& source, bool cursor_sync) {
    RunState state;
    state.cursor_sync = cursor_sync;
    if (cursor_sync) state.current_cursor = source.network()->delta_token;
    if (!state.current_cursor) {
        state.seen_remote_ids.emplace();
        state.seen_folder_paths.emplace();
    }
    return state;
}

using WriteResult = std::expected<void, NetworkSyncError>;

// Writes one batch in its own transaction; the writer emits its own error event.
WriteResult write_batch(const SyncEnvironment& env, std::int64_t source_id, const ChangeSet& batch,
                        const std::optional<cloud::sync::IgnoreGlobSet>& ignore, RunState& state) {
    auto written = cloud::sync::apply_change_batch(env.db, *env.emitter, source_id, batch.changes,
                                                   ignore ? &*ignore : nullptr, state.counts, state.seen());
    if (!written) return std::unexpected(NetworkSyncError::database(written.error().display()));
    return {};
}

void announce_progress(const SyncEnvironment& env, const models::source::Source& source, const SyncCounts& c) {
    auto processed = c.added + c.updated + c.unchanged + c.deleted;
    log()->debug("network sync [{}]: applied batch — {} processed so far (+{} ~{})", source.name, processed, c.added,
                 c.updated);
    emit(*env.emitter, CLOUD_SYNC_PROGRESS, {{"sourceId", source.id}, {"filesProcessed", processed}});
}

// One catalogue write at a time on the blocking pool, while the run lists
// on: the share and the catalogue work side by side instead of in turn.
// Writes keep their order, as the next starts only once this one is
// finished. While one runs, it alone touches the run's counts and seen sets.
class WriteInFlight {
public:
    explicit WriteInFlight(asio::any_io_executor executor) : m_done(std::move(executor), 1) {}
    WriteInFlight(const WriteInFlight&) = delete;
    WriteInFlight& operator=(const WriteInFlight&) = delete;

    void start(asio::thread_pool& pool, std::function<WriteResult()> job) {
        VERIFY(!m_running);
        m_running = true;
        asio::post(pool, [this, job = std::move(job)] {
            m_result = job();
            // Capacity one and one write at a time: never full.
            (void)m_done.try_send(asio::error_code{}, true);
        });
    }

    // The running write's outcome; success when none runs.
    asio::awaitable<WriteResult> finish() {
        if (!m_running) co_return WriteResult{};
        co_await m_done.async_receive(asio::use_awaitable);
        m_running = false;
        co_return std::exchange(m_result, WriteResult{});
    }

private:
    bool m_running = false;
    WriteResult m_result;
    asio::experimental::concurrent_channel<void(asio::error_code, bool)> m_done;
};

// Marks the entries of retained subtrees as seen. A failed read turns off
// pruning for the run: better stale rows than rows removed in error.
void retain_subtrees(const SyncEnvironment& env, const models::source::Source& source, RunState& state) {
    if (state.all_retained.empty()) return;
    auto kept = retain_indexed_entries(env.db, source.id, state.all_retained,
                                       state.seen_remote_ids ? &*state.seen_remote_ids : nullptr,
                                       state.seen_folder_paths ? &*state.seen_folder_paths : nullptr);
    if (!kept) {
        log()->warn("network sync [{}]: could not resolve retained subtrees ({}); skipping reconciliation so nothing "
                    "is pruned in error",
                    source.name, kept.error());
        state.complete = false;
        state.seen_remote_ids.reset();
        state.seen_folder_paths.reset();
        return;
    }
    log()->info("network sync [{}]: {} retained subtree(s) covering {} indexed file(s) left intact", source.name,
                state.all_retained.size(), *kept);
}

// Folder rows first, then file rows: both only after a complete listing.
void reconcile(const SyncEnvironment& env, const models::source::Source& source, RunState& state) {
    if (state.seen_folder_paths) {
        auto diff =
            cloud::sync::apply_cloud_folder_diff(env.db, source.id, *state.seen_folder_paths, state.written_before);
        if (!diff) {
            log()->warn("network sync [{}]: folder reconciliation failed: {}", source.name, diff.error());
            state.complete = false;
        } else if (diff->first > 0 || diff->second > 0) {
            log()->info("network sync [{}]: folder reconciliation -{} ~{} (inserts + parent_path repairs)", source.name,
                        diff->first, diff->second);
        }
    }
    if (state.seen_remote_ids) {
        auto removed = persistence::folders::delete_files_not_in_remote_ids(env.db, source.id, *state.seen_remote_ids,
                                                                            state.written_before);
        if (!removed) {
            log()->warn("network sync [{}]: reconciliation failed: {}", source.name, removed.error().display());
            state.complete = false;
        } else if (*removed > 0) {
            log()->info("network sync [{}]: removed {} stale entries", source.name, *removed);
            state.counts.deleted += static_cast<std::uint64_t>(*removed);
        }
    }
}

// A failed run's status is stored before the failure is announced, so a page
// that reads the sources when the error arrives finds the run ended.
void announce_failure(const SyncEnvironment& env, std::int64_t source_id, const NetworkError& error) {
    (void)persistence::sources::update_source_sync_status(env.db, source_id, models::source::SyncStatus::Error,
                                                          error.display());
    emit_network_sync_error(*env.emitter, source_id, error);
}

asio::awaitable<void> announce_failure_async(const SyncEnvironment& env, std::int64_t source_id,
                                             const NetworkError& error) {
    auto announcing = [&] { announce_failure(env, source_id, error); };
    co_await env.runtime->run_blocking(announcing);
}

// A complete listing that named nothing at all, of a source that holds
// rows, is far likelier a broken answer than a share emptied by its owner:
// it fails the run instead of removing everything.
std::expected<void, NetworkSyncError>
refuse_empty_listing(const SyncEnvironment& env, const models::source::Source& source, const RunState& state) {
    if (!state.seen_remote_ids || !state.seen_remote_ids->empty() || !state.seen_folder_paths->empty() ||
        !state.all_retained.empty())
        return {};
    auto files = persistence::sources::cached_file_count(env.db, source.id);
    auto folders = persistence::folders::load_folder_snapshot(env.db, source.id);
    const std::int64_t held = files ? *files : 1;
    if (held == 0 && folders && folders->paths.empty()) return {};
    auto error = NetworkError::other(fmt::format(
        "The share answered with an empty listing although {} of its file(s) are catalogued; nothing was removed. "
        "If the share was emptied on purpose, remove the source and add it again.",
        held));
    log()->error("network sync [{}]: {}", source.name, error.message);
    announce_failure(env, source.id, error);
    return std::unexpected(NetworkSyncError::network(std::move(error)));
}

// Reconciliation and the closing row update, on the blocking pool.
std::expected<void, NetworkSyncError> close_run(const SyncEnvironment& env, const models::source::Source& source,
                                                RunState& state) {
    TRY(refuse_empty_listing(env, source, state));
    retain_subtrees(env, source, state);
    reconcile(env, source, state);
    std::optional<std::string_view> token;
    if (state.cursor_sync && state.last_cursor) token = *state.last_cursor;
    auto stored = persistence::sources::update_source_delta_token_after_sync(env.db, source.id, token);
    if (!stored) return std::unexpected(NetworkSyncError::database(stored.error()));
    return {};
}

asio::awaitable<std::expected<void, NetworkSyncError>>
enumerate_all(const SyncEnvironment& env, const models::source::Source& source, connector::NetworkConnector& connector,
              const connector::ConnectionContext& context, const cloud::sync::CancellationToken& cancel,
              RunState& state) {
    auto ignore = cloud::sync::build_ignore_glob_set(source.ignore_patterns);
    // Read once: a running write must be the only one to touch the seen sets.
    const bool from_cursor = state.cursor_sync && !state.seen_remote_ids;
    WriteInFlight writing(co_await asio::this_coro::executor);
    // Small batches (a WebDAV folder each) are gathered into writes of about
    // WRITE_CHUNK entries: one transaction per folder would cost more than the listing.
    ChangeSet pending;
    // The write before ends and the gathered entries start theirs, announced
    // from the pool as soon as they are in.
    auto flush = [&]() -> asio::awaitable<WriteResult> {
        auto finishing = writing.finish();
        auto written = co_await std::move(finishing);
        if (!written || pending.changes.empty()) co_return written;
        state.wrote_rows = true;
        auto batch = std::make_shared<ChangeSet>(std::exchange(pending, ChangeSet{}));
        writing.start(env.runtime->blocking_pool(), [&env, &source, &ignore, &state, batch] {
            auto done = write_batch(env, source.id, *batch, ignore, state);
            if (done) announce_progress(env, source, state.counts);
            return done;
        });
        co_return written;
    };
    // Everything gathered is written and waited for.
    auto drain = [&]() -> asio::awaitable<WriteResult> {
        auto flushing = flush();
        auto flushed = co_await std::move(flushing);
        if (!flushed) co_return flushed;
        auto finishing = flush();
        co_return co_await std::move(finishing);
    };
    auto stop_cancelled = [&]() -> asio::awaitable<WriteResult> {
        auto draining = drain();
        auto drained = co_await std::move(draining);
        if (!drained) co_return drained;
        co_return std::unexpected(NetworkSyncError::cancelled());
    };
    // A listing too large to hold hands its changes on while it is read;
    // they are written like any batch.
    std::optional<NetworkSyncError> write_failure;
    auto take = [&](std::vector<models::change_item::ChangeItem> changes) -> asio::awaitable<types::Result<void>> {
        std::move(changes.begin(), changes.end(), std::back_inserter(pending.changes));
        if (pending.changes.size() >= WRITE_CHUNK || !state.wrote_rows) {
            state.wrote_rows = true;
            auto flushing = flush();
            auto flushed = co_await std::move(flushing);
            if (!flushed) {
                write_failure = flushed.error();
                co_return std::unexpected(NetworkError::other(flushed.error().display()));
            }
        }
        if (cancel.is_cancelled()) co_return std::unexpected(connector::transfer_cancelled());
        co_return types::Result<void>{};
    };
    connector::ConnectionContext listing = context;
    listing.take_changes = [&take](std::vector<models::change_item::ChangeItem> changes) {
        return take(std::move(changes));
    };
    retry::Sleeper sleep = env.sleep ? env.sleep : retry::timer_sleeper(context.stop_requests);
    bool has_more = true;
    while (has_more) {
        if (cancel.is_cancelled()) {
            auto stopping = stop_cancelled();
            co_return co_await std::move(stopping);
        }
        auto call = retry::with_retry(
            "enumerate", [&] { return connector.enumerate(listing, state.current_cursor); }, sleep);
        auto batch = co_await std::move(call);
        if (!batch && write_failure) co_return std::unexpected(*write_failure);
        if (!batch && cancel.is_cancelled()) {
            auto stopping = stop_cancelled();
            co_return co_await std::move(stopping);
        }
        if (!batch) {
            // The write under way uses the run's state: it ends before the run does.
            auto finishing = writing.finish();
            (void)co_await std::move(finishing);
            log()->error("network sync [{}]: enumerate failed: {}", source.name, batch.error().display());
            auto announcing = announce_failure_async(env, source.id, batch.error());
            co_await std::move(announcing);
            co_return std::unexpected(NetworkSyncError::network(batch.error()));
        }
        log()->debug("network sync [{}]: received batch of {} item(s) (has_more={})", source.name,
                     batch->changes.size(), batch->has_more);
        state.all_retained.insert(state.all_retained.end(), batch->retained.begin(), batch->retained.end());
        state.leftovers.insert(state.leftovers.end(), batch->leftovers.begin(), batch->leftovers.end());
        std::move(batch->changes.begin(), batch->changes.end(), std::back_inserter(pending.changes));
        bool checkpointing = from_cursor && batch->has_more && batch->cursor;
        // The first rows go in at once, so the count shows while the rest is listed.
        bool first_rows = !state.wrote_rows && !pending.changes.empty();
        if (!batch->has_more || checkpointing || cancel.is_cancelled()) {
            // A checkpoint stores the cursor only behind the rows it covers.
            auto draining = drain();
            auto drained = co_await std::move(draining);
            if (!drained) co_return drained;
        } else if (pending.changes.size() >= WRITE_CHUNK || first_rows) {
            auto flushing = flush();
            auto flushed = co_await std::move(flushing);
            if (!flushed) co_return flushed;
        }
        if (cancel.is_cancelled()) {
            auto stopping = stop_cancelled();
            co_return co_await std::move(stopping);
        }
        if (batch->cursor) {
            if (checkpointing) {
                auto checkpoint = [&] {
                    return persistence::sources::update_source_delta_token(env.db, source.id, *batch->cursor);
                };
                (void)co_await env.runtime->run_blocking(checkpoint);
            }
            state.last_cursor = batch->cursor;
            state.current_cursor = batch->cursor;
        }
        has_more = batch->has_more;
    }
    co_return std::expected<void, NetworkSyncError>{};
}

// The connector commits its own state only after a complete reconciliation.
asio::awaitable<void> commit_connector_state(const models::source::Source& source,
                                             connector::NetworkConnector& connector,
                                             const connector::ConnectionContext& context, bool complete) {
    if (!complete) {
        log()->warn("network sync [{}]: reconciliation incomplete — connector sync state not committed", source.name);
        co_return;
    }
    auto committing = connector.finalize_sync(context);
    auto committed = co_await std::move(committing);
    if (!committed)
        log()->warn("network sync [{}]: connector could not commit sync state ({}); next sync will re-verify",
                    source.name, committed.error().display());
}

// Our temporary upload objects that a failure, a lost server or a killed
// process left are removed once the share answers again; one that an upload
// of ours is writing now stays. A failure is logged and tried again next time.
asio::awaitable<void> remove_upload_leftovers(const SyncEnvironment& env, const models::source::Source& source,
                                              std::shared_ptr<connector::NetworkConnector> connector,
                                              const connector::ConnectionContext& context,
                                              const std::vector<std::string>& leftovers) {
    std::size_t removed = 0;
    for (const auto& path : leftovers) {
        if (!connector::is_upload_temp_name(path) || connector::upload_in_flight(source.id, path)) continue;
        auto deleting = retry::delete_idempotent(connector, context, path, env.sleep);
        auto deleted = co_await std::move(deleting);
        if (deleted)
            ++removed;
        else
            log()->warn("network sync [{}]: could not remove the leftover upload {}: {}", source.name, path,
                        deleted.error().display());
    }
    if (removed > 0) log()->info("network sync [{}]: removed {} leftover upload(s)", source.name, removed);
}

} // namespace

asio::awaitable<SyncOutcome> perform_network_sync(SyncEnvironment env, models::source::Source source,
                                                  std::shared_ptr<connector::NetworkConnector> connector,
                                                  cloud::sync::CancellationToken cancel) {
    if (!source.network())
        co_return std::unexpected(NetworkSyncError::network(NetworkError::other("Not a network source")));
    auto building = connection_context(source, env.read_secret);
    auto context = co_await std::move(building);
    if (cancel.is_cancelled()) co_return std::unexpected(NetworkSyncError::cancelled());
    if (!context) {
        auto announcing = announce_failure_async(env, source.id, context.error());
        co_await std::move(announcing);
        co_return std::unexpected(NetworkSyncError::network(context.error()));
    }
    StopOnCancel stop(cancel);
    context->stop_requests = stop.token();
    auto state = initial_state(source, connector->descriptor().capabilities.cursor_sync);
    auto marking = [&] { return persistence::folders::mark_sync_start(env.db); };
    auto mark = co_await env.runtime->run_blocking(marking);
    if (!mark) co_return std::unexpected(NetworkSyncError::database(mark.error().display()));
    state.written_before = *mark;

    emit(*env.emitter, CLOUD_SYNC_STARTED, {{"sourceId", source.id}});
    log()->info("network sync [{}]: starting enumeration (source_id={})", source.name, source.id);
    auto bulk = env.db.begin_bulk_writes();

    auto enumerating = enumerate_all(env, source, *connector, *context, cancel, state);
    auto enumerated = co_await std::move(enumerating);
    if (!enumerated) co_return std::unexpected(enumerated.error());
    auto closing = [&] { return close_run(env, source, state); };
    auto closed = co_await env.runtime->run_blocking(closing);
    if (!closed) co_return std::unexpected(closed.error());

    auto committing = commit_connector_state(source, *connector, *context, state.complete);
    co_await std::move(committing);
    auto cleaning = remove_upload_leftovers(env, source, connector, *context, state.leftovers);
    co_await std::move(cleaning);
    auto count = persistence::sources::cached_file_count(env.db, source.id);
    const auto& c = state.counts;
    log()->info("network sync [{}]: complete — {} file(s) indexed (+{} ~{} -{})", source.name, count ? *count : 0,
                c.added, c.updated, c.deleted);
    emit(*env.emitter, CLOUD_SYNC_COMPLETED,
         {{"sourceId", source.id}, {"filesAdded", c.added}, {"filesUpdated", c.updated}, {"filesDeleted", c.deleted}});
    co_return c;
}

} // namespace quillmoor::network::sync
