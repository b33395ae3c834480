// "connect_dropbox", "connect_onedrive", "cancel_oauth" and
// "reauthenticate_source": the browser sign-in, who signed in, and what the
// catalogue and the keychain then keep for the account.

#include <fmt/format.h>

#include "cloud/credentials/credentials.hpp"
#include "cloud/drive/providers.hpp"
#include "cloud/oauth/config.hpp"
#include "cloud/oauth/flow.hpp"
#include "commands/command_registry.hpp"
#include "commands/source/cloud_course.hpp"
#include "commands/source/source_commands.hpp"
#include "commands/source/source_work.hpp"
#include "persistence/sources/sources.hpp"
#include "persistence/sources/sync_claim.hpp"
#include "persistence/sources/write.hpp"
#include "support/events.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"

namespace quillmoor::commands::source {

namespace {

namespace sources = persistence::sources;
using cloud::types::CloudError;
using cloud::types::TokenInfo;
using cloud::types::UserInfo;
using models::source::CloudProvider;
using models::source::Source;
using models::source::SyncStatus;

inline constexpr const char* SOURCE_ADDED = "source-added";
inline constexpr const char* SOURCE_REAUTHENTICATED = "source-reauthenticated";

auto logger() { return support::log::get(LOG_TARGET); }

// The provider a sign-in is for, with the log's prefix ("[Dropbox]").
struct Provider {
    CloudProvider kind;
    // A reference, not a copy: the drive object must outlive each Provider that names it,
    // including those held by a sign-in that is still waiting for the browser.
    const cloud::drive::Provider& drive;
    std::string prefix;
};

Provider provider_of(CloudProvider kind) {
    const auto& drive = cloud::drive::provider_for(kind);
    return Provider{kind, drive, fmt::format("[{}]", drive.name())};
}

// Built only when both steps of sign_in succeeded, so the tokens and the user belong to the same
// sign-in.
struct SignedIn {
    TokenInfo tokens;
    UserInfo user;
};

// The browser sign-in, then who signed in; any failure is the cloud error's text.
asio::awaitable<std::expected<SignedIn, std::string>> sign_in(support::Runtime& runtime, Provider provider, bool log) {
    // log is true for a new connection and false for a reauthentication, which therefore runs
    // without these progress lines. Errors are returned either way.
    if (log) logger()->info("{} Starting OAuth flow...", provider.prefix);
    auto flow = cloud::oauth::start_oauth_flow(runtime, provider.drive.sign_in_config());
    auto tokens = co_await std::move(flow);
    if (!tokens) co_return std::unexpected(tokens.error().display());
    if (log) {
        logger()->info("{} OAuth flow completed successfully", provider.prefix);
        logger()->debug("{} Fetching the signed-in user", provider.prefix);
    }
    // The fresh access token is used at once to ask whose account it is. The drive object stays in
    // the coroutine frame until the identity query has ended.
    auto drive = provider.drive.open(tokens->access_token);
    auto query = drive->identity();
    auto user = co_await std::move(query);
    if (!user) co_return std::unexpected(user.error().display());
    if (log) logger()->info("{} User info received: {}", provider.prefix, user->display_name);
    co_return SignedIn{std::move(*tokens), std::move(*user)};
}

// The key is the provider's account id, not the source's row id; every caller here passes an
// account id. The store's error is turned into its display text.
std::expected<void, std::string> store_tokens(const CloudWork& work, const std::string& key, const TokenInfo& tokens) {
    auto stored =
        credential_store(work).store_tokens(key, tokens.access_token, tokens.refresh_token, tokens.expires_at);
    if (!stored) return std::unexpected(stored.error().display());
    return {};
}

// The emit result is ignored: the source is already stored, and a lost event does not undo the
// connection.
void announce(const CloudWork& work, const Source& source) {
    (void)work.sync.emitter->emit(SOURCE_ADDED, nlohmann::ordered_json(source));
}

// Keeps the existing row and its id instead of inserting a second one for the same account. The
// tokens go in before the status turns idle, so a failed store leaves the source disconnected.
std::expected<Source, std::string> reactivate(const CloudWork& work, const Provider& provider, const Source& found,
                                              const SignedIn& account) {
    logger()->info("{} Reactivating disconnected source id={}", provider.prefix, found.id);
    TRY(store_tokens(work, account.user.account_id, account.tokens));
    logger()->info("{} Tokens stored successfully", provider.prefix);
    TRY(sources::update_source_sync_status(work.sync.db, found.id, SyncStatus::Idle, std::nullopt));
    // Read again because found still says Disconnected; the event, the course and the answer
    // should carry the idle status just written.
    auto source = TRY(sources::get_source(work.sync.db, found.id));
    if (!source) return std::unexpected("Source not found after reactivation");
    announce(work, *source);
    // No token is passed: a reconnection claims the source itself, after its pause.
    spawn_cloud_course(work, CloudTask::Reconnection, *source, std::nullopt);
    logger()->info("{} Reconnection complete, returning source: {} (id={})", provider.prefix, source->name, source->id);
    return std::move(*source);
}

// A failed insert takes back the tokens this call stored: nothing of a
// connection that did not happen stays in the keychain.
std::expected<Source, std::string> create(const CloudWork& work, const Provider& provider, const SignedIn& account) {
    // The tokens are stored before the row is inserted, so the row does not appear in the
    // catalogue ahead of the credentials its first sync needs.
    const auto& user = account.user;
    logger()->debug("{} Storing tokens in keyring...", provider.prefix);
    TRY(store_tokens(work, user.account_id, account.tokens));
    logger()->info("{} Tokens stored successfully", provider.prefix);
    logger()->debug("{} Inserting source into database...", provider.prefix);
    // A view into account.user, which outlives the insert; an account without an email passes
    // none.
    std::optional<std::string_view> email;
    if (user.email) email = *user.email;
    auto source = sources::insert_cloud_source(work.sync.db, user.display_name, provider.kind, user.account_id, email);
    if (!source) {
        credential_store(work).delete_credential(user.account_id);
        return std::unexpected(source.error());
    }
    logger()->info("{} Inserted with id: {}", provider.prefix, source->id);
    logger()->debug("{} Emitting source-added event", provider.prefix);
    announce(work, *source);
    // Spawned after the event, and without a token, because the initial course makes its own
    // claim. The command answers without waiting for that sync.
    spawn_cloud_course(work, CloudTask::Initial, *source, std::nullopt);
    logger()->info("{} Connection complete, returning source: {} (id={})", provider.prefix, source->name, source->id);
    return std::move(*source);
}

// After the sign-in: refuse, reactivate or create. The keychain calls block,
// and this runs on the blocking pool.
CommandOutput keep_account(const CloudWork& work, const Provider& provider, const SignedIn& account) {
    // The account id decides. No row means create, a disconnected row means reactivate, and a row
    // in any other status is refused, so a source in error or being removed also counts as already
    // connected. The refusal comes before store_tokens, so the credentials already kept are not
    // replaced.
    auto found = TRY(sources::get_source_by_account_id(work.sync.db, account.user.account_id));
    if (found && found->sync_status != SyncStatus::Disconnected) {
        logger()->warn("{} Account already connected, rejecting duplicate", provider.prefix);
        return std::unexpected(CloudError::of(cloud::types::CloudErrorKind::AccountAlreadyConnected).display());
    }
    auto source = found ? reactivate(work, provider, *found, account) : create(work, provider, account);
    if (!source) return std::unexpected(source.error());
    return nlohmann::ordered_json(*source);
}

// The work is gathered before the browser opens, so missing state fails without asking the user to
// sign in. The call and the provider are taken by value because the coroutine outlives the
// caller's temporaries.
asio::awaitable<CommandOutput> connect(CommandCall call, Provider provider) {
    CO_TRY_ASSIGN(auto work, cloud_work(call));
    auto signing_in = sign_in(call.runtime(), provider, true);
    auto account = co_await std::move(signing_in);
    if (!account) co_return std::unexpected(account.error());
    // Capturing by reference holds because this coroutine is suspended, with its locals alive,
    // until run_blocking has finished. The same pattern is used in reauthenticate_source.
    auto keep = [&work, &provider, &account] { return keep_account(work, provider, *account); };
    auto kept = co_await call.runtime().run_blocking(std::move(keep));
    co_return kept;
}

// A source being removed or disconnected has no account to repair: the
// first would come back as "idle" behind its removal.
std::expected<void, std::string> refuse_reauthentication(const Source& source) {
    // Must come first: the callers dereference source.cloud() without a further test once this
    // function has passed.
    if (!source.cloud()) return std::unexpected("Not a cloud source");
    if (source.sync_status == SyncStatus::Removing) return std::unexpected("Source is being removed");
    if (source.sync_status == SyncStatus::Disconnected) return std::unexpected("Source is disconnected");
    return {};
}

// The new tokens, then "idle" unless a synchronisation holds the source
// (its own end records the status) or it is being removed by now.
std::expected<void, std::string> keep_new_tokens(const CloudWork& work, const Source& source, const SignedIn& account) {
    // The source's own account id is the key; reauthenticate_source has already checked that the
    // sign-in gave the same one.
    TRY(store_tokens(work, source.cloud()->account_id, account.tokens));
    // The source passed in was read before the browser sign-in, which can take a while. Only a
    // fresh read shows whether a sync has started since.
    auto now = TRY(stored_source(work.sync.db, source.id));
    if (now.sync_status != SyncStatus::Syncing)
        TRY(sources::record_sync_outcome(work.sync.db, source.id, SyncStatus::Idle, std::nullopt));
    return {};
}

// Checks the row before opening the browser, then checks the account after it. The tokens are
// replaced only when both have passed, and the event is sent only when the tokens and the status
// have been kept.
asio::awaitable<CommandOutput> reauthenticate_source(CommandCall call) {
    CO_TRY_ASSIGN(auto id, source_id_arg(call, "id"));
    CO_TRY_ASSIGN(auto work, cloud_work(call));
    CO_TRY_ASSIGN(auto source, stored_source(work.sync.db, id));
    CO_TRY_VOID(refuse_reauthentication(source));
    // Refers into source, which lives in this coroutine's frame across both awaits.
    const auto& expected = source.cloud()->account_id;
    auto signing_in = sign_in(call.runtime(), provider_of(source.cloud()->provider), false);
    auto account = co_await std::move(signing_in);
    if (!account) co_return std::unexpected(account.error());
    // Signing in with another account must not put its tokens behind this source: a source of
    // account A with a sign-in as B ends here, with nothing stored.
    if (account->user.account_id != expected)
        co_return std::unexpected(CloudError::account_mismatch(expected, account->user.account_id).display());
    auto keep = [&work, &source, &account] { return keep_new_tokens(work, source, *account); };
    auto kept = co_await call.runtime().run_blocking(std::move(keep));
    if (!kept) co_return std::unexpected(kept.error());
    (void)work.sync.emitter->emit(SOURCE_REAUTHENTICATED, nlohmann::ordered_json{{"sourceId", id}});
    co_return nullptr;
}

} // namespace

void register_cloud_account_commands(CommandRegistry& registry) {
    // provider_of runs anew for each call, and its result is moved into the coroutine, so connect
    // depends on nothing held by the lambda.
    registry.add_catalogue("connect_dropbox", [](CommandCall call) {
        return connect(std::move(call), provider_of(CloudProvider::Dropbox));
    });
    registry.add_catalogue("connect_onedrive", [](CommandCall call) {
        return connect(std::move(call), provider_of(CloudProvider::OneDrive));
    });
    // Needs neither the catalogue nor an argument. The answer is whatever abandon_oauth_flow
    // returns.
    registry.add_async("cancel_oauth", [](CommandCall) -> asio::awaitable<CommandOutput> {
        co_return nlohmann::ordered_json(cloud::oauth::abandon_oauth_flow());
    });
    registry.add_catalogue("reauthenticate_source", reauthenticate_source);
}

} // namespace quillmoor::commands::source
