/*
 * Turns a CloudError into the sentence the user reads. display picks the wording by kind and adds
 * only the payload fields that kind uses, while two helpers word the kinds whose sentence changes
 * when the payload is missing.
 */
#include "cloud/cloud_error.hpp"

#include <fmt/format.h>

namespace quillmoor::cloud::types {

namespace {

constexpr const char* APP_SETTINGS_HINT =
    "Reconnecting will not fix this; the permission must be granted in the provider's app settings.";

std::string missing_permission_text(const std::optional<std::string>& permission) {
    if (!permission)
        return fmt::format("Quillmoor is missing a permission required for this operation. {}", APP_SETTINGS_HINT);
    return fmt::format("Quillmoor is missing the \"{}\" permission for this account. {}", *permission,
                       APP_SETTINGS_HINT);
}

// A wait of 0 seconds is still a known wait and is printed as such; only a missing value drops the
// second half.
std::string rate_limited_text(const std::optional<std::uint64_t>& seconds) {
    if (!seconds) return "Rate limited";
    return fmt::format("Rate limited, retry after {} seconds", *seconds);
}

} // namespace

std::string CloudError::display() const {
    // A missing text becomes an empty payload, so a kind built without one still gives a sentence,
    // which then ends after the colon.
    const std::string payload = text.value_or(std::string{});
    switch (kind) {
    case CloudErrorKind::AuthorizationDeclined: return "The authorization request was declined";
    case CloudErrorKind::AuthorizationIncomplete:
        return "The provider didn't finish the connection. If your browser showed a message, that explains why.";
    case CloudErrorKind::AuthorizationSuperseded: return "Authorization superseded by a newer attempt";
    case CloudErrorKind::AuthorizationAbandoned: return "Connection attempt abandoned";
    case CloudErrorKind::AccountAlreadyConnected: return "Account already connected";
    case CloudErrorKind::TokenExchangeFailed: return "Failed to exchange authorization code: " + payload;
    case CloudErrorKind::AuthRequired: return "Authentication required";
    // Takes the optional itself rather than payload, because a missing name selects another
    // sentence instead of an empty pair of quotes.
    case CloudErrorKind::MissingPermission: return missing_permission_text(text);
    case CloudErrorKind::TokenRefreshFailed: return "Failed to refresh tokens: " + payload;
    case CloudErrorKind::Network: return "Network error: " + payload;
    case CloudErrorKind::RateLimited: return rate_limited_text(retry_after);
    case CloudErrorKind::Api: return fmt::format("API error ({}): {}", status, payload);
    case CloudErrorKind::Credential: return "Credential error: " + payload;
    case CloudErrorKind::SourceNotFound: return "Cloud source not found";
    case CloudErrorKind::ItemNotFound: return "Item not found";
    case CloudErrorKind::SyncInProgress: return "Sync already in progress";
    case CloudErrorKind::AccountMismatch:
        return fmt::format("Account mismatch: expected {}, got {}", payload, obtained);
    case CloudErrorKind::Database: return "Database error: " + payload;
    case CloudErrorKind::Cancelled: return "Sync cancelled";
    case CloudErrorKind::SyncTimedOut: return "Sync timed out, progress saved for next run";
    }
    // Reached only when kind holds a value outside the enumerators, since each one listed returns
    // above. With no default case, a compiler can warn about a new kind left out of the switch.
    return "Unknown cloud error";
}

} // namespace quillmoor::cloud::types
