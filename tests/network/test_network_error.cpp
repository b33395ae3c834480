/*
 * Checks the wording, kind and retry flag of network errors, and the text of the sync errors that
 * wrap them. A table pairs a kind and a raw message with the exact string display() must give, and
 * one loop puts each row through the same checks. The remaining tests build their errors through
 * factory functions, and the changed-key text is matched by fragments instead of as a whole.
 */
#include "network/sync/sync_error.hpp"
#include "network/types/error.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using quillmoor::network::sync::NetworkSyncError;
using quillmoor::network::types::NetworkError;
using quillmoor::network::types::NetworkErrorKind;
using K = NetworkErrorKind;

// The three escaped bytes are the UTF-8 form of an em dash. The head ends with an opening
// parenthesis and the tail starts with the closing one, so a row places its message between them,
// and an empty message leaves "()".
const std::string CERT_HEAD = "The server's security certificate could not be verified \xE2\x80\x94 it may be "
                              "self-signed or issued by an untrusted authority (";
const std::string CERT_TAIL = "). If this is a device you trust on your network (e.g. a NAS on your LAN), enable "
                              "\"Trust self-signed certificate\" and try again.";

struct TextCase {
    NetworkErrorKind kind;
    std::string message;
    std::string shown;
    bool retryable;
};

TEST(NetworkError, EveryKindShowsItsTextAndOnlyTimeoutsAndTransientsRetry) {
    const std::vector<TextCase> cases{
        {K::Unreachable, "connection refused", "Cannot reach the server: connection refused", false},
        {K::UntrustedCertificate, "self signed", CERT_HEAD + "self signed" + CERT_TAIL, false},
        {K::AuthenticationFailed, "bad password (HTTP 401)", "Authentication failed: bad password (HTTP 401)", false},
        {K::PermissionDenied, "x", "Permission denied: x", false},
        {K::NotFound, "/a/b", "Not found: /a/b", false},
        {K::AlreadyExists, "/a", "Already exists: /a", false},
        {K::Conflict, "locked (HTTP 423)", "Conflict: locked (HTTP 423)", false},
        {K::InsufficientStorage, "full", "Not enough storage space on the server: full", false},
        {K::TimedOut, "read", "The operation timed out: read", true},
        {K::Transient, "reset", "Temporary network error: reset", true},
        {K::Other, "Unknown network protocol: ftp", "Unknown network protocol: ftp", false},
        // Empty messages keep every prefix, and the certificate text its parentheses.
        {K::Other, "", "", false},
        {K::NotFound, "", "Not found: ", false},
        {K::UntrustedCertificate, "", CERT_HEAD + CERT_TAIL, false},
        // Braces and colons in a message are text, never a template.
        {K::Conflict, "{} {0} a: b", "Conflict: {} {0} a: b", false},
        {K::Other, "{}", "{}", false},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch. The streamed kind
    // narrows down the failing row, but K::Other alone has three rows, so compare the printed text
    // too.
    for (const auto& c : cases) {
        NetworkError error{c.kind, c.message};
        EXPECT_EQ(error.display(), c.shown) << kind_name(c.kind);
        EXPECT_EQ(error.is_retryable(), c.retryable) << kind_name(c.kind);
    }
}

TEST(NetworkError, FactoriesSetTheirKind) {
    EXPECT_EQ(NetworkError::untrusted_certificate("m").kind, K::UntrustedCertificate);
    EXPECT_EQ(NetworkError::insufficient_storage("m").kind, K::InsufficientStorage);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(NetworkError::timed_out("m"), (NetworkError{K::TimedOut, "m"}));
}

// A changed server key is told once, with the way to trust the new one,
// never with the advice to tick the trust option the share already has.
TEST(NetworkError, AChangedKeySaysWhatChangedAndHowToTrustTheNewKey) {
    // find() gives npos for absent text, so EXPECT_NE demands a fragment and EXPECT_EQ forbids
    // one. The forbidden fragment is part of CERT_TAIL, so reusing the untrusted-certificate
    // wording here would fail.
    const std::string shown = NetworkError::changed_certificate_key().display();
    EXPECT_EQ(NetworkError::changed_certificate_key().kind, K::ChangedCertificateKey);
    EXPECT_NE(shown.find("different certificate key"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Test Connection"), std::string::npos) << shown;
    EXPECT_NE(shown.find("keeps its files"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Trust self-signed certificate"), std::string::npos) << shown;
    EXPECT_FALSE(NetworkError::changed_certificate_key().is_retryable());
}

TEST(NetworkSyncError, ShowsItsOwnTextOrTheWrappedErrorUnchanged) {
    EXPECT_EQ(NetworkSyncError::cancelled().display(), "Sync cancelled");
    // not_found("/x") already reads "Not found: /x", so a prefix added by the wrapper would break
    // this line.
    EXPECT_EQ(NetworkSyncError::network(NetworkError::not_found("/x")).display(), "Not found: /x");
    EXPECT_EQ(NetworkSyncError::database("disk I/O error").display(), "Database error: disk I/O error");
}

} // namespace
