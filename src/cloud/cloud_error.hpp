#pragma once

// The one error of the cloud clients, sign-in, the credential store and
// cloud synchronisation. Its display text is what the user finally reads.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace quillmoor::cloud::types {

// In the order the variants are numbered; producers pick the kind, the
// payload fields it uses are listed beside it.
enum class CloudErrorKind {
    AuthorizationDeclined,
    AuthorizationIncomplete,
    AuthorizationSuperseded,
    AuthorizationAbandoned,
    AccountAlreadyConnected,
    TokenExchangeFailed, // text
    AuthRequired,
    MissingPermission,  // text: the permission's name, when the provider named one
    TokenRefreshFailed, // text
    Network,            // text
    RateLimited,        // retry_after
    Api,                // status, text
    Credential,         // text
    SourceNotFound,
    ItemNotFound,
    SyncInProgress,
    AccountMismatch, // text: the expected account id; obtained
    Database,        // text
    Cancelled,
    SyncTimedOut,
};

// A kind with its payload. Build it with the named constructors below so
// that each kind carries the payload its display text needs.
struct CloudError {
    CloudErrorKind kind = CloudErrorKind::Api;
    std::optional<std::string> text;
    std::string obtained;
    std::uint16_t status = 0;
    std::optional<std::uint64_t> retry_after;

    static CloudError of(CloudErrorKind kind) { return CloudError{kind, {}, {}, 0, {}}; }
    static CloudError with_text(CloudErrorKind kind, std::string text) {
        return CloudError{kind, std::move(text), {}, 0, {}};
    }
    static CloudError token_exchange_failed(std::string cause) {
        return with_text(CloudErrorKind::TokenExchangeFailed, std::move(cause));
    }
    static CloudError missing_permission(std::optional<std::string> permission) {
        return CloudError{CloudErrorKind::MissingPermission, std::move(permission), {}, 0, {}};
    }
    static CloudError token_refresh_failed(std::string cause) {
        return with_text(CloudErrorKind::TokenRefreshFailed, std::move(cause));
    }
    static CloudError network(std::string cause) { return with_text(CloudErrorKind::Network, std::move(cause)); }
    static CloudError rate_limited(std::optional<std::uint64_t> seconds) {
        return CloudError{CloudErrorKind::RateLimited, {}, {}, 0, seconds};
    }
    // Status 0: the exchange succeeded but its reply or local result failed.
    static CloudError api(std::uint16_t status, std::string message) {
        return CloudError{CloudErrorKind::Api, std::move(message), {}, status, {}};
    }
    static CloudError credential(std::string cause) { return with_text(CloudErrorKind::Credential, std::move(cause)); }
    static CloudError account_mismatch(std::string expected, std::string got) {
        return CloudError{CloudErrorKind::AccountMismatch, std::move(expected), std::move(got), 0, {}};
    }
    static CloudError database(std::string cause) { return with_text(CloudErrorKind::Database, std::move(cause)); }

    // The text the user reads; never fails.
    std::string display() const;
    // The single failure message of a command: exactly the display text.
    explicit operator std::string() const { return display(); }

    bool operator==(const CloudError&) const = default;
};

template <class T> using Result = std::expected<T, CloudError>;

} // namespace quillmoor::cloud::types
