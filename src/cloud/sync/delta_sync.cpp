/*
 * Runs one synchronisation of a cloud source as a coroutine. perform_sync readies the tokens,
 * marks where the catalogue stands and enters page_loop, which fetches a page, has it written and
 * only then moves the cursor on. A failed fetch goes through decide, which picks a wait, an
 * immediate retry, a new client or the end of the run. A run without a stored position is a full
 * listing: it collects what it sees and removes the rest in reconcile before finish stores the
 * closing position. All of this shares one Run, which blocking work borrows while the coroutine
 * awaits it.
 */
#include "cloud/sync/delta_sync.hpp"

#include <optional>
#include <stop_token>
#include <unordered_set>
#include <variant>

#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "cloud/credentials/credentials.hpp"
#include "cloud/drive/providers.hpp"
#include "cloud/sync/folder_diff.hpp"
#include "cloud/sync/ignore.hpp"
#include "cloud/sync/sync_support.hpp"
#include "persistence/folders/file_deletions.hpp"
#include "persistence/sources/sources.hpp"
#include "persistence/sources/sync_claim.hpp"
#include "persistence/sources/write.hpp"
#include "support/events.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"

namespace quillmoor::cloud::sync {

namespace {

using models::source::Source;
using models::source::SyncStatus;
using types::CloudError;
using types::CloudErrorKind;
using types::Result;
using Clock = std::chrono::steady_clock;

auto delta_sync_logger() { return support::log::get("quillmoor_lib::cloud::sync"); }

// Everything one run keeps between pages.
struct Run {
    Run(SyncContext& context, const Source& source, const Source::Cloud& cloud, CancellationToken cancel)
        : context(context), source_id(source.id), name(source.name), account_id(cloud.account_id),
          provider(drive::provider_for(cloud.provider)), ignore(build_ignore_glob_set(source.ignore_patterns)),
          cancel(std::move(cancel)) {}

    // Borrowed from perform_sync, whose coroutine frame holds the context until the run is over.
    SyncContext& context;
    std::int64_t source_id;
    std::string name;
    std::string account_id;
    const drive::Provider& provider;
    std::optional<IgnoreGlobSet> ignore;
    CancellationToken cancel;
    std::optional<types::TokenInfo> tokens;
    // Set once and not cleared, so a run gets a single refresh after a refused token, however many
    // pages lie between two refusals.
    bool refreshed_after_401 = false;

    // Where the next request continues; none starts from the beginning. It moves only after a page
    // is written, so a stored cursor never points past changes the catalogue lacks.
    std::optional<std::string> cursor;
    // Hashes of the positions this listing has been at: a feed that gives
    // one again would go round for ever.
    std::unordered_set<std::size_t> positions;
    // True when the run began without a position or lost it to an expiry. It turns on the two sets
    // below and the final reconciliation, and turns off the saving of positions along the way.
    bool full = false;
    std::unordered_set<std::string> seen_remote_ids;
    std::unordered_set<std::string> seen_folder_paths;
    // Where the catalogue's writes stood before the run listed anything:
    // rows written later (a copy, rename or move while the run goes on) are
    // not this listing's to remove.
    persistence::folders::RowMark written_before;
    SyncCounts counts;
    // The first two count failures in a row and return to zero with every page fetched.
    // expiry_count lasts for the whole run, since each expiry starts the listing over and pages
    // would otherwise keep resetting it.
    std::uint32_t retry_count = 0, rate_limit_count = 0, expiry_count = 0, pages_since_checkpoint = 0;
    std::uint32_t page_count = 0;
    Clock::time_point started_at = Clock::now();
    // Moved forward by written pages alone; retries and waits do not count as progress, so they
    // use up the stall limit.
    Clock::time_point last_progress_at = Clock::now();

    credentials::CredentialStore& store() const {
        return context.tokens.store ? *context.tokens.store : credentials::CredentialStore::system();
    }
    // A clock given in the context takes precedence over the system's, as does the credential
    // store above.
    std::int64_t now_seconds() const {
        if (context.tokens.now) return context.tokens.now();
        auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
        return s.count() < 0 ? 0 : s.count();
    }
    // Waits and limits are multiples of context.second, so a shorter "second" shrinks them all
    // alike: at 10 ms, a wait of 5 lasts 50 ms.
    std::chrono::milliseconds seconds(std::uint64_t n) const { return context.second * static_cast<std::int64_t>(n); }
    double elapsed() const { return std::chrono::duration<double>(Clock::now() - started_at).count(); }
    bool stalled() const { return Clock::now() - last_progress_at > seconds(STALL_LIMIT_SECONDS); }
    events::EventEmitter& emitter() const { return *context.emitter; }
};

// An event that cannot be delivered does not fail the run.
void emit(Run& run, std::string_view name, support::json::OrderedJson payload) {
    (void)run.emitter().emit(name, payload);
}

// The run's own status writes: "error" never replaces "auth_required", and
// a source being removed keeps "removing".
void store_status(Run& run, SyncStatus status, std::optional<std::string_view> error = std::nullopt) {
    (void)persistence::sources::record_sync_outcome(run.context.db, run.source_id, status, error);
}

// Always returns the error, so that a caller can pass the result straight on or, as decide does,
// take the error out of it.
Result<void> mark_auth_required(Run& run) {
    store_status(run, SyncStatus::AuthRequired);
    emit_sync_error(run.emitter(), run.source_id, CloudError::of(CloudErrorKind::AuthRequired));
    return std::unexpected(CloudError::of(CloudErrorKind::AuthRequired));
}

asio::awaitable<Result<types::TokenInfo>> read_tokens(Run& run) {
    auto read = [&run] { return run.store().get_tokens(run.account_id); };
    auto tokens = co_await run.context.runtime->run_blocking(std::move(read));
    co_return tokens;
}

// Refreshes the tokens and stores them at once. A refresh that fails for
// any reason marks the source "auth_required"; a failed store ends the run.
asio::awaitable<Result<void>> refresh_tokens(Run& run) {
    delta_sync_logger()->debug("Access token expired for {}, attempting refresh", run.name);
    auto fresh = co_await run.provider.refresh(run.tokens->refresh_token);
    if (!fresh) {
        delta_sync_logger()->error("Token refresh failed for {}: {}, marking as auth_required", run.name,
                                   redact_urls(fresh.error().display()));
        co_return mark_auth_required(run);
    }
    // The closure takes its own copy of the tokens, as `fresh` is still needed afterwards.
    // run.tokens changes only once the store has succeeded, so the run does not go on with tokens
    // that were not saved.
    auto write = [&run, tokens = *fresh] {
        return run.store().store_tokens(run.account_id, tokens.access_token, tokens.refresh_token, tokens.expires_at);
    };
    auto stored = co_await run.context.runtime->run_blocking(std::move(write));
    if (!stored) co_return std::unexpected(stored.error());
    run.tokens = std::move(*fresh);
    delta_sync_logger()->debug("Token refresh successful for {}", run.name);
    co_return Result<void>{};
}

// Tokens read, and refreshed when fewer than the margin's seconds remain.
asio::awaitable<Result<void>> prepare_tokens(Run& run) {
    auto tokens = co_await read_tokens(run);
    if (!tokens) co_return std::unexpected(tokens.error());
    run.tokens = std::move(*tokens);
    // A token already past its expiry gives a negative remainder and is refreshed as well.
    if (run.tokens->expires_at - run.now_seconds() >= accounts::REFRESH_MARGIN_SECONDS) co_return Result<void>{};
    auto refreshed = co_await refresh_tokens(run);
    co_return refreshed;
}

// The access token is handed over at opening, so after a refresh page_loop has to open a new drive
// for the new token to be used.
std::unique_ptr<drive::Drive> open_drive(const Run& run) { return run.provider.open(run.tokens->access_token); }

void save_cursor(Run& run) {
    if (run.cursor) (void)persistence::sources::update_source_delta_token(run.context.db, run.source_id, *run.cursor);
}

// What the error policy decided for a failed page.
enum class Next { Retry, RetryAtOnce, NewClient, Stop };
// `wait` matters only with Retry, and `error` must be set with Stop, because page_loop
// dereferences it without a check.
struct Decision {
    Next next = Next::Stop;
    std::chrono::milliseconds wait{0};
    std::optional<CloudError> error; // when Stop
};

Decision stop_with_event(Run& run, CloudError error) {
    emit_sync_error(run.emitter(), run.source_id, error);
    return {Next::Stop, {}, std::move(error)};
}

// The wait grows by five seconds with each failure in a row: 5, then 10, then 15. Once MAX_RETRIES
// retries are used up, the next failure ends the run with the provider's own error.
Decision on_transient(Run& run, const CloudError& error) {
    if (run.retry_count >= MAX_RETRIES) return stop_with_event(run, error);
    run.retry_count += 1;
    std::uint64_t wait = 5ULL * run.retry_count;
    if (error.kind == CloudErrorKind::Network)
        delta_sync_logger()->warn("Network error for {} ({}), retry {}/{} in {} seconds", run.name,
                                  redact_urls(error.text.value_or("")), run.retry_count, MAX_RETRIES, wait);
    else
        delta_sync_logger()->warn("Server error ({}) for {}, retry {}/{} in {} seconds", error.status, run.name,
                                  run.retry_count, MAX_RETRIES, wait);
    return {Next::Retry, run.seconds(wait), {}};
}

Decision on_rate_limit(Run& run, const CloudError& error) {
    run.rate_limit_count += 1;
    if (run.rate_limit_count > MAX_RATE_LIMITS)
        return stop_with_event(run, CloudError::api(429, fmt::format("Rate limited {} times consecutively, giving up",
                                                                     run.rate_limit_count)));
    // The provider's wish is followed only up to RATE_LIMIT_WAIT_SECONDS, which is also the wait
    // when it names none; a very long Retry-After cannot park the run.
    std::uint64_t wait = std::min(error.retry_after.value_or(RATE_LIMIT_WAIT_SECONDS), RATE_LIMIT_WAIT_SECONDS);
    delta_sync_logger()->warn("Rate limited for {} ({}/{}), waiting {} seconds before retry", run.name,
                              run.rate_limit_count, MAX_RATE_LIMITS, wait);
    return {Next::Retry, run.seconds(wait), {}};
}

// The final failure keeps the status the provider forgot the position with.
Decision on_expired_position(Run& run, const drive::Drive& drive, const CloudError& error) {
    std::string_view what = drive.position_name();
    run.expiry_count += 1;
    if (run.expiry_count > MAX_POSITION_EXPIRIES)
        return stop_with_event(
            run, CloudError::api(error.status,
                                 fmt::format("{} expired {} times consecutively, giving up", what, run.expiry_count)));
    delta_sync_logger()->warn("{} expired for {} ({}/{}), performing full resync", what, run.name, run.expiry_count,
                              MAX_POSITION_EXPIRIES);
    // The stored position goes before the run's own. Should the run end during the new listing,
    // the next one finds no position and lists everything too, instead of asking with the expired
    // one again.
    auto cleared = persistence::sources::update_source_delta_token(run.context.db, run.source_id, std::nullopt);
    if (!cleared) return stop_with_event(run, CloudError::database(cleared.error()));
    run.cursor.reset();
    run.positions.clear();
    run.full = true;
    // An expiry can strike in the middle of a full listing. Entries seen before it would shield
    // rows that the new listing no longer names, so both sets start empty.
    run.seen_remote_ids.clear();
    run.seen_folder_paths.clear();
    return {Next::RetryAtOnce, {}, {}};
}

Decision decide(Run& run, const drive::Drive& drive, const CloudError& error) {
    switch (error.kind) {
    case CloudErrorKind::Network: return on_transient(run, error);
    case CloudErrorKind::RateLimited: return on_rate_limit(run, error);
    case CloudErrorKind::AuthRequired:
        // An access token may expire or be revoked mid-run: one refresh, then give up.
        if (!run.refreshed_after_401) return {Next::NewClient, {}, {}};
        delta_sync_logger()->error("Token expired during sync for {}, marking as auth_required", run.name);
        return {Next::Stop, {}, mark_auth_required(run).error()};
    case CloudErrorKind::MissingPermission:
        delta_sync_logger()->error("Sync failed for {}: {}", run.name, error.display());
        // The message is stored along with the status, ahead of the event.
        store_status(run, SyncStatus::Error, error.display());
        return stop_with_event(run, error);
    default: break;
    }
    // Gateway failures are tried again like network errors; other API errors end the run unless
    // the drive reads them as an expired position.
    if (error.kind == CloudErrorKind::Api && (error.status == 502 || error.status == 503 || error.status == 504))
        return on_transient(run, error);
    if (drive.position_expired(error)) return on_expired_position(run, drive, error);
    return stop_with_event(run, error);
}

// One page written: counters, progress, the next position and the checkpoint.
asio::awaitable<Result<void>> write_page(Run& run, const drive::ChangePage& page) {
    SeenEntries seen;
    // Only a full listing fills the sets. An incremental one names just what changed, and
    // reconciling against that would remove every untouched file.
    if (run.full) seen = {&run.seen_remote_ids, &run.seen_folder_paths};
    const IgnoreGlobSet* ignore = run.ignore ? &*run.ignore : nullptr;
    // Page and run are captured by reference; they stay alive because this coroutine is suspended
    // until the write has returned.
    auto write = [&run, &page, ignore, seen] {
        return apply_change_batch(run.context.db, run.emitter(), run.source_id, page.changes, ignore, run.counts, seen,
                                  &run.cancel);
    };
    auto written = co_await run.context.runtime->run_blocking(std::move(write));
    if (!written) co_return written;
    run.last_progress_at = Clock::now();
    run.page_count += 1;
    std::size_t deletions = 0, folders = 0;
    // Each item adds to one of the two counts, a plain file adding 0. A deleted folder counts as a
    // deletion only, so ten items with two deletions and three folders leave five files in the log
    // line.
    for (const auto& item : page.changes) (item.deleted ? deletions : folders) += item.deleted || item.is_folder;
    delta_sync_logger()->debug(
        "sync [{}]: page {} \u2014 {} items ({} files, {} folders, {} deletions) | totals: +{} ~{} -{} | "
        "{:.1f}s",
        run.name, run.page_count, page.changes.size(), page.changes.size() - deletions - folders, folders, deletions,
        run.counts.added, run.counts.updated, run.counts.deleted, run.elapsed());
    emit(run, CLOUD_SYNC_PROGRESS,
         {{"sourceId", run.source_id}, {"filesProcessed", run.counts.added + run.counts.updated + run.counts.deleted}});
    co_return Result<void>{};
}

void checkpoint(Run& run) {
    // Every tenth page saves the cursor. A full listing must not: the next run would take the
    // saved position for an incremental start, and the reconciliation, which needs the whole
    // listing, would never happen.
    if (run.full || ++run.pages_since_checkpoint <= 9) return;
    run.pages_since_checkpoint = 0;
    auto saved = persistence::sources::update_source_delta_token(run.context.db, run.source_id, run.cursor);
    if (!saved) delta_sync_logger()->warn("Failed to save checkpoint for {}: {}", run.name, saved.error());
}

// After a complete listing: folders, then files the listing did not name.
// A full listing that named nothing, of an account that holds rows, is
// taken for a broken answer: nothing is removed on its word.
asio::awaitable<void> reconcile(Run& run) {
    if (run.seen_remote_ids.empty() && run.seen_folder_paths.empty()) {
        auto count = [&run] { return persistence::sources::cached_file_count(run.context.db, run.source_id); };
        auto held = co_await run.context.runtime->run_blocking(std::move(count));
        // A count that fails is treated like one that found rows, so doubt leads to removing
        // nothing. An account with no catalogued files goes on, which lets leftover folder rows be
        // dealt with.
        if (!held || *held > 0) {
            delta_sync_logger()->warn("sync [{}]: the full listing named nothing although files are catalogued; "
                                      "nothing removed",
                                      run.name);
            co_return;
        }
    }
    auto folders = [&run] {
        return apply_cloud_folder_diff(run.context.db, run.source_id, run.seen_folder_paths, run.written_before);
    };
    auto diff = co_await run.context.runtime->run_blocking(std::move(folders));
    // A failed folder step is only logged; the files below are still reconciled.
    if (!diff)
        delta_sync_logger()->warn("Folder reconciliation failed for {}: {}", run.name, diff.error());
    else if (diff->first || diff->second)
        delta_sync_logger()->info("Folder reconciliation for {}: -{} ~{} (inserts + parent_path repairs)", run.name,
                                  diff->first, diff->second);
    auto files = [&run] {
        return persistence::sources::delete_files_not_in_remote_ids(run.context.db, run.source_id, run.seen_remote_ids,
                                                                    run.written_before);
    };
    auto stale = co_await run.context.runtime->run_blocking(std::move(files));
    if (!stale) {
        delta_sync_logger()->warn("Reconciliation failed for {}: {}", run.name, stale.error());
        co_return;
    }
    // Added to the run's total, so the completion event includes files removed here as well as
    // those deleted by a page.
    run.counts.deleted += static_cast<std::uint64_t>(*stale);
    if (*stale) delta_sync_logger()->info("Reconciliation: removed {} stale entries for {}", *stale, run.name);
}

// Stores the final position, the time and "idle". A OneDrive feed whose last
// page carries no delta link stores no position (the next run lists all),
// but the run still ends as what it is: a success.
asio::awaitable<Result<void>> finish(Run& run, std::optional<std::string> final_token) {
    // Must come before the final position is stored. If the run dies in between, no position is on
    // record and the next run lists everything and reconciles again.
    if (run.full) co_await reconcile(run);
    auto close = [&run, token = std::move(final_token)] {
        std::optional<std::string_view> view;
        // The view points into the closure's own token, which outlives the call to finalize_sync.
        if (token) view = *token;
        return finalize_sync(run.context.db, run.emitter(), run.source_id, view);
    };
    auto closed = co_await run.context.runtime->run_blocking(std::move(close));
    if (!closed) co_return closed;
    auto total = run.counts.added + run.counts.updated + run.counts.deleted;
    delta_sync_logger()->info("sync [{}]: complete \u2014 {} pages in {:.1f}s | +{} ~{} -{} ({} total)", run.name,
                              run.page_count, run.elapsed(), run.counts.added, run.counts.updated, run.counts.deleted,
                              total);
    emit_sync_completed(run.emitter(), run.source_id, run.counts);
    co_return Result<void>{};
}

CloudError cancelled() { return CloudError::of(CloudErrorKind::Cancelled); }

// A page that would lead on for ever: one past the run's bound, or one that
// sends the listing back to a position it has already been at.
std::optional<CloudError> endless_feed(Run& run, const drive::ChangePage& page) {
    // page_count holds pages already written, so with a limit of 3 the fourth page fetched is
    // refused, even if it is the last.
    if (run.page_count >= run.context.page_limit)
        return CloudError::api(0,
                               fmt::format("The change listing did not end after {} pages; stopped", run.page_count));
    if (page.last || !page.position) return std::nullopt;
    // The position just used is noted as well, so a page that points back to itself is caught at
    // once. From A a page leads to B, leaving {A, B}; if the page at B then leads to A, the insert
    // fails and the run stops.
    if (run.cursor) run.positions.insert(std::hash<std::string>{}(*run.cursor));
    if (run.positions.insert(std::hash<std::string>{}(*page.position)).second) return std::nullopt;
    delta_sync_logger()->warn("sync [{}]: the provider sent the listing back to a position it had given before",
                              run.name);
    return CloudError::api(0, "The change listing came back to a position it had already given and would never "
                              "end; stopped");
}

// The run's token as a std::stop_token, which stops a page's fetch and
// its reading: a large page must not hold a cancelled run until it is in.
class StopOnCancel {
public:
    // The callback holds its own copy of the stop source, which shares its state with m_source, so
    // it stays valid even if it runs while this object is being destroyed. On a token already
    // cancelled it runs right here, and the first fetch sees the stop.
    explicit StopOnCancel(const CancellationToken& cancel)
        : m_cancel(cancel), m_id(cancel.on_cancel([source = m_source]() mutable { source.request_stop(); })) {}
    ~StopOnCancel() { m_cancel.remove_callback(m_id); }
    StopOnCancel(const StopOnCancel&) = delete;
    StopOnCancel& operator=(const StopOnCancel&) = delete;
    std::stop_token token() const { return m_source.get_token(); }

private:
    CancellationToken m_cancel;
    // Must stay declared ahead of m_id, whose initialiser copies it into the callback.
    std::stop_source m_source;
    std::uint64_t m_id;
};

// The page loop; ends with the run's outcome.
asio::awaitable<Result<SyncCounts>> page_loop(Run& run) {
    auto drive = open_drive(run);
    StopOnCancel stop(run.cancel);
    for (;;) {
        if (run.cancel.is_cancelled()) co_return std::unexpected(cancelled());
        if (run.stalled()) {
            auto minutes = std::chrono::duration_cast<std::chrono::minutes>((Clock::now() - run.last_progress_at) *
                                                                            1000 / run.context.second.count() / 1000);
            delta_sync_logger()->warn("Sync stalled for {} (no progress for {} minutes), saving checkpoint", run.name,
                                      minutes.count());
            // A partial full listing is not saved, for the reason given at checkpoint; the next
            // run starts it afresh.
            if (!run.full) save_cursor(run);
            co_return std::unexpected(CloudError::of(CloudErrorKind::SyncTimedOut));
        }
        auto page = co_await drive->change_page(run.cursor, stop.token());
        // Comes before the look at the page: a fetch stopped by the cancellation may return an
        // error, which would otherwise be retried or reported as a failure of the provider.
        if (run.cancel.is_cancelled()) co_return std::unexpected(cancelled());
        if (!page) {
            auto decision = decide(run, *drive, page.error());
            if (decision.next == Next::Stop) co_return std::unexpected(std::move(*decision.error));
            if (decision.next == Next::NewClient) {
                // Noted before the refresh, so that a second refusal, even of the new token, makes
                // decide stop. The cursor is unchanged and the same page is asked for again.
                run.refreshed_after_401 = true;
                auto refreshed = co_await refresh_tokens(run);
                if (!refreshed) co_return std::unexpected(refreshed.error());
                drive = open_drive(run);
                continue;
            }
            // RetryAtOnce skips the wait and goes round directly, by then with the cursor cleared.
            if (decision.next == Next::Retry && !(co_await wait_unless_cancelled(decision.wait, run.cancel)))
                co_return std::unexpected(cancelled());
            continue;
        }
        run.retry_count = 0;
        run.rate_limit_count = 0;
        // Checked before writing, so a page that closes a loop leaves nothing in the catalogue.
        if (auto endless = endless_feed(run, *page)) {
            emit_sync_error(run.emitter(), run.source_id, *endless);
            co_return std::unexpected(std::move(*endless));
        }
        auto written = co_await write_page(run, *page);
        if (!written) co_return std::unexpected(written.error());
        // The page just written stays, but the cursor has not moved past it; the next run reads it
        // again, and rows that already match count as unchanged.
        if (run.cancel.is_cancelled()) co_return std::unexpected(cancelled());
        run.cursor = page->position;
        if (page->last) {
            auto finished = co_await finish(run, std::move(page->final_token));
            if (!finished) co_return std::unexpected(finished.error());
            co_return run.counts;
        }
        // Runs after the cursor has moved, so what it saves is the position following the last
        // page written.
        checkpoint(run);
    }
}

} // namespace

void emit_sync_completed(events::EventEmitter& emitter, std::int64_t source_id, const SyncCounts& counts) {
    (void)emitter.emit(CLOUD_SYNC_COMPLETED, support::json::OrderedJson{{"sourceId", source_id},
                                                                        {"filesAdded", counts.added},
                                                                        {"filesUpdated", counts.updated},
                                                                        {"filesDeleted", counts.deleted}});
}

// Returns true when the wait ran its course and false when the token was cancelled, before or
// during it.
asio::awaitable<bool> wait_unless_cancelled(std::chrono::milliseconds duration, const CancellationToken& cancel) {
    auto executor = co_await asio::this_coro::executor;
    auto timer = std::make_shared<asio::steady_timer>(executor, duration);
    // Cancellation may come from another thread, and a timer must not be used by two at once, so
    // the cancel is posted to the timer's executor. The shared pointer keeps the timer alive for a
    // post that runs after this wait has ended.
    auto id = cancel.on_cancel([timer, executor] { asio::post(executor, [timer] { timer->cancel(); }); });
    std::error_code ignored;
    // A cancelled timer completes with an error, which would be thrown here if it were not
    // redirected. It is ignored because the token itself gives the answer below.
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    cancel.remove_callback(id);
    co_return !cancel.is_cancelled();
}

// The parameters are taken by value so that they live in the coroutine's frame: Run refers to the
// context, and `cloud` points into the source.
asio::awaitable<Result<SyncCounts>> perform_sync(SyncContext context, Source source, CancellationToken cancel) {
    const auto* cloud = source.cloud();
    if (!cloud)
        co_return std::unexpected(CloudError::api(400, "Only cloud sources sync through the cloud delta engine"));
    Run run(context, source, *cloud, std::move(cancel));
    auto ready = co_await prepare_tokens(run);
    if (!ready) co_return std::unexpected(ready.error());

    // Both clocks start again here, so time spent reading or refreshing tokens counts neither
    // towards the stall limit nor in the logged duration.
    run.started_at = run.last_progress_at = Clock::now();
    emit(run, CLOUD_SYNC_STARTED, {{"sourceId", run.source_id}});
    delta_sync_logger()->info("sync [{}]: starting delta sync (source_id={})", run.name, run.source_id);
    // The guard and the bulk-write scope last until the coroutine ends, whichever way it returns.
    // A run that fails over its tokens never reaches them and does not light the indicator.
    ActivityGuard activity(context.activity);
    auto bulk = context.db.begin_bulk_writes();
    run.cursor = cloud->delta_token;
    run.full = !run.cursor;
    auto marking = [&context] { return persistence::folders::mark_sync_start(context.db); };
    // Has to finish before the first page is requested: a row added between the listing and a
    // later mark would look old, and reconcile could remove it for not being listed.
    auto mark = co_await context.runtime->run_blocking(std::move(marking));
    if (!mark) co_return std::unexpected(CloudError::database(mark.error().display()));
    run.written_before = *mark;
    auto outcome = co_await page_loop(run);
    co_return outcome;
}

} // namespace quillmoor::cloud::sync
