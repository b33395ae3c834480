/*
 * Carries an interactive OAuth sign-in from configuration to first tokens. start_oauth_flow claims
 * the process-wide slot, awaits the steps of start_oauth_flow_inner, then releases the slot. Those
 * steps run in a fixed order: check the configuration, make the secrets, bind the listener, open
 * the browser, wait for the callback, compare the state, exchange the code. A newer sign-in or
 * abandon_oauth_flow reaches a running one only through the handle in the slot, by cancelling its
 * token; the flag beside the token tells the two cases apart.
 */
#include "cloud/oauth/flow.hpp"

#include <mutex>
#include <optional>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "cloud/oauth/browser.hpp"
#include "cloud/oauth/callback_listener.hpp"
#include "http/url.hpp"
#include "support/error.hpp"
#include "support/runtime.hpp"

namespace quillmoor::cloud::oauth {

using types::CloudErrorKind;

namespace {

// The slot of the sign-in in progress. Its mutex is held only for the few
// steps that read or swap it, never across a wait.
struct Slot {
    std::mutex mutex;
    std::optional<OAuthFlow> flow;
};

Slot& slot() {
    static Slot instance;
    return instance;
}

// Reads and empties the slot under one lock, so two callers can never both come away with the same
// handle.
std::optional<OAuthFlow> take_slot() {
    std::lock_guard lock(slot().mutex);
    return std::exchange(slot().flow, std::nullopt);
}

// Takes the slot for a new sign-in, superseding the one that held it.
asio::awaitable<OAuthFlow> cancel_and_create_oauth_token() {
    if (auto previous = take_slot()) {
        // Written before cancel(), because the old flow reads the flag once it sees its token
        // cancelled; false makes it end as superseded.
        previous->abandoned->store(false);
        previous->cancel_token.cancel();
        // Gives the cancelled flow 150 ms to wind down. This is a fixed delay, not a sign that it
        // has ended, so clear_oauth_token still compares handles.
        asio::steady_timer pause(co_await asio::this_coro::executor, SUPERSEDE_PAUSE);
        co_await pause.async_wait(asio::use_awaitable);
    }
    OAuthFlow flow;
    std::lock_guard lock(slot().mutex);
    slot().flow = flow;
    co_return flow;
}

// Empties the slot when it still holds this flow's handle. A superseded
// flow may end late (in its code exchange) and must not clear the handle
// of the sign-in that replaced it, or that one could no longer be abandoned.
void clear_oauth_token(const OAuthFlow& flow) {
    std::lock_guard lock(slot().mutex);
    if (slot().flow && slot().flow->cancel_token == flow.cancel_token) slot().flow.reset();
}

Result<void> check_urls(const OAuthConfig& config) {
    struct Check {
        const std::string& url;
        const char* what;
    };
    // Stops at the first URL that does not parse, so when several are bad only the earliest in
    // this order is reported.
    for (const Check& check :
         {Check{config.auth_url, "Invalid auth URL: "}, Check{config.token_url, "Invalid token URL: "},
          Check{config.redirect_uri, "Invalid redirect URI: "}})
        if (auto parsed = http::parse_url(check.url); !parsed)
            return std::unexpected(CloudError::token_exchange_failed(check.what + parsed.error().display()));
    return {};
}

asio::awaitable<Result<TokenInfo>> start_oauth_flow_inner(support::Runtime& runtime, const OAuthConfig& config,
                                                          const OAuthFlow& flow) {
    if (config.client_id.empty())
        co_return std::unexpected(CloudError::token_exchange_failed(
            "OAuth client ID not configured. Set the appropriate environment variable (QUILLMOOR_ONEDRIVE_CLIENT_ID "
            "or QUILLMOOR_DROPBOX_APP_KEY)."));
    CO_TRY_ASSIGN(auto pkce, make_pkce_pair());
    CO_TRY_VOID(check_urls(config));
    CO_TRY_ASSIGN(auto state, make_state());
    std::string url = authorization_url(config, state, pkce.challenge);

    auto bind = [] { return bind_callback_server_with_retry(); };
    // Bound before the browser opens, or a quick redirect could arrive with nobody listening.
    CO_TRY_ASSIGN(auto listener, co_await runtime.run_blocking(std::move(bind)));
    if (auto opened = open_in_browser(url); !opened)
        co_return std::unexpected(
            CloudError::token_exchange_failed("Failed to open browser: " + opened.error().message));
    // The listener and the state are borrowed from this coroutine's frame, which lives on while it
    // awaits the blocking call. The deadline of 300 s is passed as 300000 ms.
    auto wait = [&listener, flow, &state] {
        return wait_for_callback(listener, std::chrono::duration_cast<std::chrono::milliseconds>(CALLBACK_DEADLINE),
                                 flow, state);
    };
    CO_TRY_ASSIGN(auto callback, co_await runtime.run_blocking(std::move(wait)));
    // A cancelled flow stops here even if a callback came in, so its code is not exchanged.
    if (flow.cancel_token.is_cancelled())
        co_return std::unexpected(CloudError::of(flow.abandoned->load() ? CloudErrorKind::AuthorizationAbandoned
                                                                        : CloudErrorKind::AuthorizationSuperseded));
    // Compared before the code is used: a callback that does not carry the state sent in the URL
    // does not belong to this sign-in.
    if (!constant_time_equal(callback.state, state))
        co_return std::unexpected(CloudError::token_exchange_failed("CSRF state mismatch - possible security issue"));
    // The listener stays bound, accepting nothing, until the exchange is over.
    co_return co_await exchange_code_for_tokens(config, std::move(callback.code), std::move(pkce.verifier));
}

} // namespace

std::string authorization_url(const OAuthConfig& config, const std::string& state, const std::string& challenge) {
    std::vector<std::pair<std::string, std::string>> params{
        {"response_type", "code"},     {"client_id", config.client_id},   {"state", state},
        {"code_challenge", challenge}, {"code_challenge_method", "S256"}, {"redirect_uri", config.redirect_uri}};
    std::string scope;
    // Scopes "a" and "b" become "a b"; with none, the parameter is left out rather than sent
    // empty.
    for (const auto& name : config.scopes) scope += (scope.empty() ? "" : " ") + name;
    if (!scope.empty()) params.emplace_back("scope", scope);
    params.insert(params.end(), config.extra_params.begin(), config.extra_params.end());
    return config.auth_url + "?" + form_encode(params);
}

// Takes its arguments by value, since a suspended coroutine could outlive what references point
// to. The redirect_uri must equal the one in the authorization URL, so both come from the same
// config field.
asio::awaitable<Result<TokenInfo>> exchange_code_for_tokens(OAuthConfig config, std::string code,
                                                            std::string verifier) {
    std::vector<std::pair<std::string, std::string>> fields{{"client_id", config.client_id},
                                                            {"code", std::move(code)},
                                                            {"redirect_uri", config.redirect_uri},
                                                            {"grant_type", "authorization_code"},
                                                            {"code_verifier", std::move(verifier)}};
    GrantTexts texts{"Token request failed: ", false, CloudErrorKind::TokenExchangeFailed};
    CO_TRY_ASSIGN(auto reply, co_await call_token_endpoint(config.token_url, std::move(fields), texts));
    // An access token alone counts as failure. The check also guards the dereference below.
    if (!reply.refresh_token) co_return std::unexpected(CloudError::token_exchange_failed("No refresh token received"));
    co_return TokenInfo{std::move(reply.access_token), std::move(*reply.refresh_token),
                        expiry_from_now(reply.expires_in)};
}

asio::awaitable<Result<TokenInfo>> start_oauth_flow(support::Runtime& runtime, OAuthConfig config) {
    OAuthFlow flow = co_await cancel_and_create_oauth_token();
    auto result = co_await start_oauth_flow_inner(runtime, config, flow);
    // Reached when the inner flow returns an error too, so a failed sign-in does not stay pending.
    clear_oauth_token(flow);
    co_return result;
}

bool abandon_oauth_flow() {
    // Taking the handle out makes oauth_flow_pending false at once, even while the flow is still
    // winding down.
    auto taken = take_slot();
    if (!taken) return false;
    // Set before cancel(), or the woken flow could still read false and report itself superseded.
    taken->abandoned->store(true);
    taken->cancel_token.cancel();
    return true;
}

bool oauth_flow_pending() {
    std::lock_guard lock(slot().mutex);
    return slot().flow.has_value();
}

} // namespace quillmoor::cloud::oauth
