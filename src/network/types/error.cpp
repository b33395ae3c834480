/*
 * Turns error kinds into words: display() builds the sentence users read, kind_name the bare name
 * for logs and tests. The message follows a fixed prefix for most kinds, sits inside a longer
 * advice text for UntrustedCertificate, and stands alone for ChangedCertificateKey and Other.
 * is_retryable marks the kinds that may be tried again, and with_retry_after records a server's
 * wait only for those. A new kind needs a case in both switches.
 */
#include "network/types/error.hpp"

#include <fmt/format.h>

namespace quillmoor::network::types {

namespace {

// Joined from its pieces so the em dash and the quoted option label stand out.
std::string certificate_text(std::string_view message) {
    std::string text = "The server's security certificate could not be verified \u2014 it may be self-signed or "
                       "issued by an untrusted authority (";
    // The message lands between the parentheses: "self-signed certificate" reads as "untrusted
    // authority (self-signed certificate). If this is a device".
    text += message;
    text += "). If this is a device you trust on your network (e.g. a NAS on your LAN), enable "
            "\"Trust self-signed certificate\" and try again.";
    return text;
}

} // namespace

// Takes no detail: the text is fixed and names neither the host nor the key. retry_after stays
// empty through its default initialiser.
NetworkError NetworkError::changed_certificate_key() {
    return {NetworkErrorKind::ChangedCertificateKey,
            "The server presents a different certificate key from the one trusted when this share was added. If its "
            "certificate was replaced on purpose, open Add Network Source, enter the share's details, and use Test "
            "Connection and Add Source: the share keeps its files and trusts the new key."};
}

std::string NetworkError::display() const {
    // The message is an argument, never part of the format string, so braces in it stay as they are.
    switch (kind) {
    case NetworkErrorKind::Unreachable: return fmt::format("Cannot reach the server: {}", message);
    case NetworkErrorKind::UntrustedCertificate: return certificate_text(message);
    // Already the full text as changed_certificate_key writes it, so no prefix is added.
    case NetworkErrorKind::ChangedCertificateKey: return message;
    case NetworkErrorKind::AuthenticationFailed: return fmt::format("Authentication failed: {}", message);
    case NetworkErrorKind::PermissionDenied: return fmt::format("Permission denied: {}", message);
    case NetworkErrorKind::NotFound: return fmt::format("Not found: {}", message);
    case NetworkErrorKind::AlreadyExists: return fmt::format("Already exists: {}", message);
    case NetworkErrorKind::Conflict: return fmt::format("Conflict: {}", message);
    case NetworkErrorKind::InsufficientStorage:
        return fmt::format("Not enough storage space on the server: {}", message);
    case NetworkErrorKind::TimedOut: return fmt::format("The operation timed out: {}", message);
    case NetworkErrorKind::Transient: return fmt::format("Temporary network error: {}", message);
    // Errors made as Other bring their own wording, such as "Not a network source" from
    // connection_context, and are shown without a prefix.
    case NetworkErrorKind::Other: return message;
    }
    return message;
}

bool NetworkError::is_retryable() const {
    // A failed connection, mapped to Unreachable, is not repeated, nor is a refused certificate; a
    // broken send or receive, mapped to Transient, may be.
    return kind == NetworkErrorKind::TimedOut || kind == NetworkErrorKind::Transient;
}

std::string_view kind_name(NetworkErrorKind kind) {
    switch (kind) {
    case NetworkErrorKind::Unreachable: return "Unreachable";
    case NetworkErrorKind::UntrustedCertificate: return "UntrustedCertificate";
    case NetworkErrorKind::ChangedCertificateKey: return "ChangedCertificateKey";
    case NetworkErrorKind::AuthenticationFailed: return "AuthenticationFailed";
    case NetworkErrorKind::PermissionDenied: return "PermissionDenied";
    case NetworkErrorKind::NotFound: return "NotFound";
    case NetworkErrorKind::AlreadyExists: return "AlreadyExists";
    case NetworkErrorKind::Conflict: return "Conflict";
    case NetworkErrorKind::InsufficientStorage: return "InsufficientStorage";
    case NetworkErrorKind::TimedOut: return "TimedOut";
    case NetworkErrorKind::Transient: return "Transient";
    case NetworkErrorKind::Other: return "Other";
    }
    // A value outside the enumerators reads as Other, the kind a default-constructed NetworkError
    // has.
    return "Other";
}

} // namespace quillmoor::network::types
