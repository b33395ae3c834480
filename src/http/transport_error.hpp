#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

// Why a request produced no answer: name resolution, connection, TLS, a
// time-out, a broken body, a cancellation. HTTP statuses are answers, never
// transport errors; each protocol maps its own.
namespace quillmoor::http {

// The broad cause, which callers map onto their own error kinds (retry a
// time-out, tell the user about a certificate, and so on).
enum class FailureClass {
    Timeout,     // connect, read or total time-out
    Connect,     // name resolution, refused connection, TLS handshake
    Certificate, // the server's certificate was refused or its pinned key changed
    Send,        // the request or its body could not be sent
    Receive,     // the answer broke off or made no sense on the wire
    Cancelled,   // the caller cancelled the request
    Other,       // building the request, redirects, decoding, local files, size limits
};

// A failed request: curl's code, the texts of the failure from the most
// specific (curl's error buffer) to the most general (curl's text for the
// code, the system's and the TLS library's), and its class.
struct TransportError {
    int curl_code = 0; // a CURLcode; 0 when this layer ended the request itself
    FailureClass failure = FailureClass::Other;
    std::vector<std::string> texts; // the error's own text first, then its causes

    // The error's own one-line text ("" when there is none).
    const std::string& text() const;
    // All texts joined with ": ", neighbours that repeat dropped.
    std::string display() const;
    // Whether the server's key was not the pinned one the request expected.
    bool is_pin_mismatch() const;
    // Whether the answer was larger than the request let it be: final, as
    // asking again brings the same answer.
    bool is_size_limit() const;
};

template <class T> using Result = std::expected<T, TransportError>;

TransportError make_transport_error(FailureClass failure, std::string text, int curl_code = 0);

// The class of a curl result code other than CURLE_OK.
FailureClass classify_curl_code(int curl_code);

} // namespace quillmoor::http
