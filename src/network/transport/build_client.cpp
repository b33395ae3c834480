#include "network/transport/build_client.hpp"

#include "support/verify.hpp"

namespace quillmoor::network::transport {

http::ClientOptions share_client_options(bool allow_untrusted_cert) {
    using namespace std::chrono_literals;
    http::ClientOptions options;
    options.user_agent = "Quillmoor/" QUILLMOOR_VERSION;
    options.connect_timeout = 30s;
    options.read_timeout = 60s;
    // A server dripping a byte now and then never lets the read clock run
    // out; under 64 bytes a second for a whole minute is no transfer.
    options.low_speed_bytes = 64;
    options.low_speed_window = 60s;
    options.tls = allow_untrusted_cert ? http::TlsVerification::AcceptAny : http::TlsVerification::Verify;
    // Within the share's origin only: a signed request or a password is
    // never sent elsewhere, and a listing is never taken from another host.
    options.redirects = http::RedirectPolicy::SameOrigin;
    options.tcp_keepalive = 15s;
    options.max_idle = 90s;
    return options;
}

http::Client build_client(bool allow_untrusted_cert) {
    auto configured = http::Client::create(share_client_options(allow_untrusted_cert));
    if (configured) return *std::move(configured);
    auto plain = http::Client::create(http::ClientOptions{});
    // Plain defaults fail only when libcurl itself cannot start, and no
    // remote feature can work without it.
    VERIFY(plain.has_value());
    return *std::move(plain);
}

} // namespace quillmoor::network::transport
