/*
 * Starts a claimed cloud run for an existing source, and winds a source down before its removal. A
 * start takes the claim first, then clears the stored cursor unless the task is a refresh, and
 * hands the token to the background course. A release goes the other way: it stops the run, then
 * revokes and deletes the credentials.
 */
#include "commands/source/cloud_branches.hpp"

#include "cloud/credentials/credentials.hpp"
#include "cloud/drive/providers.hpp"
#include "commands/source/run_wait.hpp"
#include "commands/source/source_work.hpp"
#include "persistence/sources/sync_claim.hpp"
#include "persistence/sources/write.hpp"
#include "support/error.hpp"

namespace quillmoor::commands::source {

namespace {

namespace sources = persistence::sources;
using models::source::Source;

// The claim is given back when the work cannot start after all.
std::expected<Source, std::string> forget_cursor(const CloudWork& work, std::int64_t id) {
    // Call it only while holding the claim. The row is read again so that the run starts from a
    // source without a cursor.
    auto cleared = sources::update_source_delta_token(work.sync.db, id, std::nullopt);
    auto source = cleared ? stored_source(work.sync.db, id) : std::unexpected(cleared.error());
    if (!source) {
        work.cancellation->remove(id);
        (void)sources::record_sync_outcome(work.sync.db, id, models::source::SyncStatus::Idle, std::nullopt);
    }
    return source;
}

} // namespace

std::expected<void, std::string> start_cloud_sync(const CloudWork& work, const Source& source, CloudTask task) {
    // Claimed before the cursor is touched, so a source that is already syncing is refused with
    // its cursor intact.
    auto token = TRY(claim_cloud_sync(work, source.id));
    if (task == CloudTask::Refresh) {
        spawn_cloud_course(work, task, source, token);
        return {};
    }
    auto listed_afresh = TRY(forget_cursor(work, source.id));
    spawn_cloud_course(work, task, std::move(listed_afresh), token);
    return {};
}

asio::awaitable<void> release_cloud_source(const CloudWork& work, const Source& source) {
    // There is a wait only if there was a run to cancel, and it ends at the limit even if the run
    // has not.
    if (work.cancellation->cancel(source.id)) {
        auto winding_down = wait_for_sync_to_end(work.sync.db, source.id, RUN_WIND_DOWN_LIMIT);
        co_await std::move(winding_down);
    }
    const auto& account = source.cloud()->account_id;
    auto& store = credential_store(work);
    // Read before the deletes, since revoking needs the access token. Without stored tokens the
    // revocation is skipped, but both deletes still run.
    auto tokens = store.get_tokens(account);
    if (tokens) {
        auto revoking = cloud::drive::provider_for(source.cloud()->provider).revoke(tokens->access_token);
        co_await std::move(revoking);
    }
    store.delete_credential(account);
    store.delete_legacy_entries(account);
}

} // namespace quillmoor::commands::source
