#pragma once

// The one error of everything that talks to a network share. Callers branch
// on the kind (retries, idempotent deletes); users only ever see display().

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quillmoor::network::types {

// In this order; the retry policy repeats only TimedOut and Transient.
enum class NetworkErrorKind {
    Unreachable,
    UntrustedCertificate,
    // The server's key is not the one kept when the share was first trusted.
    ChangedCertificateKey,
    AuthenticationFailed,
    PermissionDenied,
    NotFound,
    AlreadyExists,
    Conflict,
    InsufficientStorage,
    TimedOut,
    Transient,
    Other,
};

// A kind and the producing layer's detail text (an HTTP reason, a path, a sentence).
struct NetworkError {
    NetworkErrorKind kind = NetworkErrorKind::Other;
    std::string message;
    // How long a busy server asked to be left alone (its Retry-After).
    std::optional<std::chrono::seconds> retry_after{};

    // The kind's text with the message inserted verbatim.
    std::string display() const;
    // Whether the retry policy may run the call again.
    bool is_retryable() const;

    bool operator==(const NetworkError&) const = default;

    static NetworkError unreachable(std::string message) { return {NetworkErrorKind::Unreachable, std::move(message)}; }
    static NetworkError untrusted_certificate(std::string message) {
        return {NetworkErrorKind::UntrustedCertificate, std::move(message)};
    }
    // Says what changed and how to trust the new key; the message is the whole text.
    static NetworkError changed_certificate_key();
    static NetworkError authentication_failed(std::string message) {
        return {NetworkErrorKind::AuthenticationFailed, std::move(message)};
    }
    static NetworkError permission_denied(std::string message) {
        return {NetworkErrorKind::PermissionDenied, std::move(message)};
    }
    static NetworkError not_found(std::string message) { return {NetworkErrorKind::NotFound, std::move(message)}; }
    static NetworkError already_exists(std::string message) {
        return {NetworkErrorKind::AlreadyExists, std::move(message)};
    }
    static NetworkError conflict(std::string message) { return {NetworkErrorKind::Conflict, std::move(message)}; }
    static NetworkError insufficient_storage(std::string message) {
        return {NetworkErrorKind::InsufficientStorage, std::move(message)};
    }
    static NetworkError timed_out(std::string message) { return {NetworkErrorKind::TimedOut, std::move(message)}; }
    static NetworkError transient(std::string message) { return {NetworkErrorKind::Transient, std::move(message)}; }
    static NetworkError other(std::string message) { return {NetworkErrorKind::Other, std::move(message)}; }
};

// The kind's name as the code spells it ("NotFound"), for logs and test output.
std::string_view kind_name(NetworkErrorKind kind);

template <class T> using Result = std::expected<T, NetworkError>;

} // namespace quillmoor::network::types
