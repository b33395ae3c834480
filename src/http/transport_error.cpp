/*
 * Gives a failed request its readable texts and its broad class. The error keeps curl's code as a
 * plain int, so the header needs no curl include and the comparisons with curl's constants stay
 * here.
 */
#include "http/transport_error.hpp"

#include <curl/curl.h>

namespace quillmoor::http {

const std::string& TransportError::text() const {
    static const std::string none;
    return texts.empty() ? none : texts.front();
}

std::string TransportError::display() const {
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Compares with the previous text only: "a", "a", "b" gives "a: b", while "a", "b", "a"
        // keeps all three.
        if (i > 0 && texts[i] == texts[i - 1]) continue;
        if (!joined.empty()) joined += ": ";
        joined += texts[i];
    }
    return joined;
}

bool TransportError::is_pin_mismatch() const { return curl_code == CURLE_SSL_PINNEDPUBKEYNOTMATCH; }

// The class cannot tell this case apart, because classify_curl_code leaves CURLE_FILESIZE_EXCEEDED
// to its default, Other.
bool TransportError::is_size_limit() const { return curl_code == CURLE_FILESIZE_EXCEEDED; }

TransportError make_transport_error(FailureClass failure, std::string text, int curl_code) {
    return TransportError{curl_code, failure, {std::move(text)}};
}

FailureClass classify_curl_code(int curl_code) {
    switch (static_cast<CURLcode>(curl_code)) {
    case CURLE_OPERATION_TIMEDOUT: return FailureClass::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PROXY: return FailureClass::Connect;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS: return FailureClass::Certificate;
    case CURLE_SEND_ERROR:
    case CURLE_UPLOAD_FAILED:
    case CURLE_SEND_FAIL_REWIND: return FailureClass::Send;
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_WEIRD_SERVER_REPLY: return FailureClass::Receive;
    case CURLE_ABORTED_BY_CALLBACK: return FailureClass::Cancelled;
    // A code without a case lands here, so a class that callers act on, such as Timeout, must be
    // listed above.
    default: return FailureClass::Other;
    }
}

} // namespace quillmoor::http
