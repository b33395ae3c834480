/*
 * Sorts a failed request into a share error kind. A pin mismatch is tested first, then certificate
 * trouble by class or by wording, and what remains goes by failure class. The kind chosen decides
 * whether is_retryable lets the call be repeated, so the order of the tests matters.
 */
#include "network/transport/map_transport_error.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace quillmoor::network::transport {

namespace {

// Tried in this order on each text, lower-cased: the words by which TLS
// stacks name a certificate they refused.
constexpr std::array<std::string_view, 10> CERTIFICATE_WORDS = {
    "certificate",
    "self-signed",
    "self signed",
    "unable to get local issuer",
    "unknown authority",
    "untrusted",
    "unabletogetlocalissuer",
    "certverificationerror",
    "invalidcertificate",
    "certificate verify failed",
};

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    // Shifts only 'A' to 'Z' (65 becomes 97), whatever the locale, and leaves the other bytes of
    // UTF-8 text alone.
    std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    return lower;
}

bool names_certificate(std::string_view text) {
    std::string lower = ascii_lower(text);
    return std::ranges::any_of(CERTIFICATE_WORDS,
                               [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

} // namespace

types::NetworkError map_transport_error(http::TransportError error) {
    using http::FailureClass;
    // Must come before the word search: a pin failure whose text mentions a certificate would
    // otherwise become UntrustedCertificate, which advises turning on trust instead of reporting
    // the changed key.
    if (error.is_pin_mismatch()) return types::NetworkError::changed_certificate_key();
    // The texts are searched whatever the class, so a Connect failure reading "self-signed
    // certificate" becomes UntrustedCertificate, not Unreachable.
    bool certificate =
        error.failure == FailureClass::Certificate ||
        std::ranges::any_of(error.texts, [](const std::string& text) { return names_certificate(text); });
    // The whole chain, neighbours that repeat once, tells the user what the TLS stack refused.
    if (certificate) return types::NetworkError::untrusted_certificate(error.display());
    std::string text = error.text();
    switch (error.failure) {
    case FailureClass::Timeout: return types::NetworkError::timed_out(std::move(text));
    case FailureClass::Connect: return types::NetworkError::unreachable(std::move(text));
    case FailureClass::Send:
    case FailureClass::Receive: return types::NetworkError::transient(std::move(text));
    default: return types::NetworkError::other(std::move(text));
    }
}

} // namespace quillmoor::network::transport
