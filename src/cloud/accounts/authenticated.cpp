/*
 * Hands out an access token that will last a while yet and opens drives with it.
 * get_refreshed_token reads the account's tokens on the blocking pool, returns the stored one if
 * enough time remains, and otherwise refreshes it through the provider and stores the result
 * before returning it. open_drive runs that first and passes its error on unchanged.
 */
#include "cloud/accounts/authenticated.hpp"

#include <chrono>

#include "cloud/credentials/credentials.hpp"
#include "cloud/drive/providers.hpp"
#include "support/error.hpp"
#include "support/runtime.hpp"

namespace quillmoor::cloud::accounts {

namespace {

std::int64_t system_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

credentials::CredentialStore& store_of(const TokenSource& source) {
    return source.store ? *source.store : credentials::CredentialStore::system();
}

} // namespace

asio::awaitable<std::expected<std::string, std::string>> get_refreshed_token(support::Runtime& runtime,
                                                                             std::string account_id,
                                                                             models::source::CloudProvider provider,
                                                                             TokenSource source) {
    auto& store = store_of(source);
    auto read = [&store, account_id] { return store.get_tokens(account_id); };
    auto tokens = co_await runtime.run_blocking(std::move(read));
    if (!tokens) co_return std::unexpected("Failed to get cloud credentials: " + tokens.error().display());
    std::int64_t now = source.now ? source.now() : system_now();
    // At exactly 300 seconds left the stored token still serves: with expires_at 1000, a clock at
    // 700 returns it and one at 701 refreshes. An expired token gives a negative difference and is
    // refreshed too.
    if (tokens->expires_at - now >= REFRESH_MARGIN_SECONDS) co_return tokens->access_token;

    auto refreshed = co_await drive::provider_for(provider).refresh(tokens->refresh_token);
    if (!refreshed) co_return std::unexpected("Failed to refresh token: " + refreshed.error().display());
    // The closure holds its own copy of the new tokens, because the access token is still needed
    // after the write.
    auto write = [&store, account_id, fresh = *refreshed] {
        return store.store_tokens(account_id, fresh.access_token, fresh.refresh_token, fresh.expires_at);
    };
    auto stored = co_await runtime.run_blocking(std::move(write));
    // A failed write fails the call, so a new token is returned only once it has been stored.
    if (!stored) co_return std::unexpected("Failed to store refreshed tokens: " + stored.error().display());
    co_return refreshed->access_token;
}

asio::awaitable<std::expected<std::unique_ptr<drive::Drive>, std::string>>
open_drive(support::Runtime& runtime, std::string account_id, models::source::CloudProvider provider,
           TokenSource source) {
    auto token = co_await get_refreshed_token(runtime, std::move(account_id), provider, std::move(source));
    if (!token) co_return std::unexpected(std::move(token.error()));
    co_return drive::provider_for(provider).open(std::move(*token));
}

} // namespace quillmoor::cloud::accounts
