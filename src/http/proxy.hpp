#pragma once

#include <optional>
#include <string>

// The proxy a request goes through. Proxy variables in the environment win
// (curl reads them itself); without any, the desktop's settings apply through
// GIO's proxy resolver, whose answer is kept per origin for a minute because
// a look-up may block on a PAC script or D-Bus.
namespace quillmoor::http::proxy {

// Whether http_proxy, https_proxy, HTTPS_PROXY, all_proxy or ALL_PROXY is set.
bool environment_names_proxy();

// Whether a host names this machine; it is reached directly, as the
// desktop's own proxy settings do by default.
bool is_loopback_host(const std::string& host);

// The cached answer for an origin, if one is still fresh: "" for a direct
// connection, else a proxy URL curl understands.
std::optional<std::string> cached_for(const std::string& origin);

// Asks GIO for the proxy of an origin and caches the answer. Blocks: call it
// off the runtime's threads.
std::string look_up(const std::string& origin);

// GIO's answer turned into curl's form: "direct://" and unknown kinds give
// "" (direct), "socks://" means SOCKS 5 with names resolved by the proxy.
std::string curl_proxy_from_gio(const std::string& gio_uri);

} // namespace quillmoor::http::proxy
