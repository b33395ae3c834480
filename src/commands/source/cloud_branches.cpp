#include "commands/source/cloud_branches.hpp"

#include "cloud/api_support.hpp"
#include "cloud/credentials/credentials.hpp"
#include "cloud/dropbox/client.hpp"
#include "commands/source/run_wait.hpp"
#include "commands/source/source_work.hpp"
#include "persistence/sources/sync_claim.hpp"
#include "persistence/sources/write.hpp"
#include "support/log.hpp"

namespace quillmoor::commands::source {

namespace {

namespace sources = persistence::sources;
using models::source::Source;

auto logger() { return support::log::get(LOG_TARGET); }

// The claim is given back when the work cannot start after all.
std::expected<Source, std::string> forget_cursor(const CloudWork& work, std::int64_t id) {
    auto cleared = sources::update_source_delta_token(work.sync.db, id, std::nullopt);
    auto source = cleared ? stored_source(work.sync.db, id) : std::unexpected(cleared.error());
    if (!source) {
        work.cancellation->remove(id);
        (void)sources::record_sync_outcome(work.sync.db, id, models::source::SyncStatus::Idle, std::nullopt);
    }
    return source;
}

asio::awaitable<void> revoke_dropbox_token(const std::string& access_token) {
    cloud::dropbox_api::DropboxClient client(access_token);
    auto request = client.rpc("/auth/token/revoke", "null");
    auto answer = co_await std::move(request);
    if (!answer) {
        logger()->warn("Warning: Failed to revoke Dropbox token: {}",
                       cloud::api::network_error(answer.error()).display());
        co_return;
    }
    if (!answer->ok())
        logger()->warn("Warning: Failed to revoke Dropbox token: {}",
                       cloud::dropbox_api::DropboxClient::map_error_response(*answer).display());
}

} // namespace

std::expected<void, std::string> start_cloud_sync(const CloudWork& work, const Source& source, CloudTask task) {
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
    if (work.cancellation->cancel(source.id)) {
        auto winding_down = wait_for_sync_to_end(work.sync.db, source.id, RUN_WIND_DOWN_LIMIT);
        co_await std::move(winding_down);
    }
    const auto& account = source.cloud()->account_id;
    auto& store = credential_store(work);
    auto tokens = store.get_tokens(account);
    if (tokens && source.cloud()->provider == models::source::CloudProvider::Dropbox) {
        auto revoking = revoke_dropbox_token(tokens->access_token);
        co_await std::move(revoking);
    }
    store.delete_credential(account);
    store.delete_legacy_entries(account);
}

} // namespace quillmoor::commands::source
