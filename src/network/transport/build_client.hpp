#pragma once

#include "http/client.hpp"

// The HTTP client that the share connectors keep for their whole life.
namespace quillmoor::network::transport {

// The settings of a share client: "Quillmoor/<version>", connect 30 s,
// read 60 s (restarted by every piece of data), under 64 bytes a second
// for 60 s fails as timed out, no total limit, redirects followed within
// the share's origin only (at most 10), gzip, TCP keep-alive every 15 s, pooled
// connections idle for 90 s closed. `allow_untrusted_cert` turns
// certificate verification off entirely (certificate, host name, expiry);
// a connector then pins the server's key through each request's
// expected_pin so that a changed key still fails.
http::ClientOptions share_client_options(bool allow_untrusted_cert);

// A client with those settings; when it cannot be made, one with the
// HTTP client's plain defaults (verification on). Never fails for the caller.
http::Client build_client(bool allow_untrusted_cert);

} // namespace quillmoor::network::transport
