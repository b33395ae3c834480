/*
 * Feeds hand-built transport failures to map_transport_error and compares the kind and message of
 * the share error that comes back. The rows together pin an order of judgement: words about an
 * untrusted certificate decide the kind even under a class such as Receive or Other, and without
 * them the failure class decides. The message follows the same split, with the whole chain of
 * texts for a certificate problem and the first text alone for the other kinds.
 */
#include <gtest/gtest.h>

#include "network/transport/map_transport_error.hpp"

namespace quillmoor::network::transport {

namespace {

using http::FailureClass;
using types::NetworkErrorKind;

// One row of the table; `what` is printed only when an expectation fails, so it names the rule
// that the row guards.
struct Case {
    const char* what;
    FailureClass failure;
    // Runs from the outer error to its innermost cause. The order counts, because the message
    // starts with the first text.
    std::vector<std::string> texts;
    NetworkErrorKind kind;
    std::string message;
};

// The third row shows the joining rule. Of "peer failed", "peer failed", "self-signed
// certificate", "peer failed", the second repeats its neighbour and is dropped, while the fourth
// follows a different text and stays, so three parts remain.
TEST(MapTransportError, TurnsEveryFailureIntoOneShareError) {
    const std::vector<Case> cases = {
        {"a handshake whose innermost cause names an unknown issuer, in any case",
         FailureClass::Connect,
         {"TLS connect error", "handshake failed", "peer Certificate has an UNKNOWN ISSUER"},
         NetworkErrorKind::UntrustedCertificate,
         "TLS connect error: handshake failed: peer Certificate has an UNKNOWN ISSUER"},
        {"a generic text whose third cause mentions a self-signed certificate",
         FailureClass::Receive,
         {"error sending request", "connection error", "SSL routines", "self signed certificate in chain"},
         NetworkErrorKind::UntrustedCertificate,
         "error sending request: connection error: SSL routines: self signed certificate in chain"},
        {"neighbours with one text appear once, equal texts apart both appear",
         FailureClass::Certificate,
         {"peer failed", "peer failed", "self-signed certificate", "peer failed"},
         NetworkErrorKind::UntrustedCertificate,
         "peer failed: self-signed certificate: peer failed"},
        {"untrusted for another reason still counts",
         FailureClass::Other,
         {"untrusted proxy answer"},
         NetworkErrorKind::UntrustedCertificate,
         "untrusted proxy answer"},
        {"curl's own words for a refused chain",
         FailureClass::Connect,
         {"SSL certificate problem: unable to get local issuer certificate"},
         NetworkErrorKind::UntrustedCertificate,
         "SSL certificate problem: unable to get local issuer certificate"},
        {"a changed pin, whatever its texts say",
         FailureClass::Certificate,
         {"SSL: public key does not match pinned public key"},
         NetworkErrorKind::UntrustedCertificate,
         "SSL: public key does not match pinned public key"},
        {"a connect time-out is a time-out, not unreachable",
         FailureClass::Timeout,
         {"Connection timed out after 30001 milliseconds", "Timeout was reached"},
         NetworkErrorKind::TimedOut,
         "Connection timed out after 30001 milliseconds"},
        {"a refused connection",
         FailureClass::Connect,
         {"Failed to connect to 127.0.0.1 port 9", "Couldn't connect to server", "Connection refused (os error 111)"},
         NetworkErrorKind::Unreachable,
         "Failed to connect to 127.0.0.1 port 9"},
        {"a request that could not be sent",
         FailureClass::Send,
         {"Send failure: Broken pipe", "Failed sending data to the peer"},
         NetworkErrorKind::Transient,
         "Send failure: Broken pipe"},
        {"a body that broke off",
         FailureClass::Receive,
         {"transfer closed with 1000 bytes remaining to read", "Transferred a partial file"},
         NetworkErrorKind::Transient,
         "transfer closed with 1000 bytes remaining to read"},
        {"a redirect loop",
         FailureClass::Other,
         {"Too many redirects (more than 10)"},
         NetworkErrorKind::Other,
         "Too many redirects (more than 10)"},
        {"a cancelled request",
         FailureClass::Cancelled,
         {"The request was cancelled"},
         NetworkErrorKind::Other,
         "The request was cancelled"},
    };
    // The checks below do not stop the test, so one run reports every row that fails.
    for (const auto& c : cases) {
        // The leading 0 is the same in every row; only the class and the texts vary.
        auto mapped = map_transport_error(http::TransportError{0, c.failure, c.texts});
        EXPECT_EQ(mapped.kind, c.kind) << c.what << ": " << types::kind_name(mapped.kind);
        // Compares exactly, letter case included: the search for certificate words ignores case,
        // yet "UNKNOWN ISSUER" must reach the message as it was written.
        EXPECT_EQ(mapped.message, c.message) << c.what;
    }
}

} // namespace

} // namespace quillmoor::network::transport
