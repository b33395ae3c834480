#pragma once

// Interactive sign-in: the authorization-code grant with PKCE (S256) and a
// random state, through the loopback listener. One sign-in runs at a time
// in the process; a newer one supersedes the running one, and
// abandon_oauth_flow gives the running one up.

#include <chrono>
#include <string>

#include <asio/awaitable.hpp>

#include "cloud/oauth/config.hpp"
#include "cloud/oauth/flow_handle.hpp"
#include "cloud/oauth/pkce.hpp"

namespace quillmoor::support {
class Runtime;
}

namespace quillmoor::cloud::oauth {

inline constexpr std::chrono::seconds CALLBACK_DEADLINE{300};
inline constexpr std::chrono::milliseconds SUPERSEDE_PAUSE{150};

// Signs an account in and gives its first tokens. The listener's binding
// and the wait for the browser run on the runtime's blocking pool.
asio::awaitable<Result<TokenInfo>> start_oauth_flow(support::Runtime& runtime, OAuthConfig config);

// True when a sign-in was pending and has been told to stop.
bool abandon_oauth_flow();

// The authorization URL: response_type, client_id, state, code_challenge,
// code_challenge_method, redirect_uri, scope (when any), extra_params.
std::string authorization_url(const OAuthConfig& config, const std::string& state, const std::string& challenge);

// The code-exchange grant: client_id, code, redirect_uri, grant_type, code_verifier.
asio::awaitable<Result<TokenInfo>> exchange_code_for_tokens(OAuthConfig config, std::string code, std::string verifier);

// Whether the slot holds a pending sign-in (for tests and the interface).
bool oauth_flow_pending();

} // namespace quillmoor::cloud::oauth
