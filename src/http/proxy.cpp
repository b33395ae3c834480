/*
 * Finds the desktop's proxy for an origin through GIO and words it for curl, where an empty string
 * means a direct connection. look_up() may block and stores its answer, failures included, for a
 * minute; cached_for() reads that store without asking GIO. The cache mutex guards both.
 */
#include "http/proxy.hpp"

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>

#include <gio/gio.h>

namespace quillmoor::http::proxy {

namespace {

constexpr auto CACHE_LIFETIME = std::chrono::minutes(1);

struct CachedAnswer {
    std::string proxy;
    std::chrono::steady_clock::time_point expires;
};

std::mutex g_cache_mutex;
std::map<std::string, CachedAnswer> g_cache;

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

} // namespace

bool environment_names_proxy() {
    // HTTP_PROXY in capitals is left out because curl does not read it; a variable set to nothing
    // counts as unset.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

bool is_loopback_host(const std::string& host) {
    if (host == "localhost" || host == "[::1]" || host == "::1") return true;
    // Without the digits test a name such as "127.example" would pass as loopback.
    bool dotted_digits = host.find_first_not_of("0123456789.") == std::string::npos;
    return dotted_digits && host.rfind("127.", 0) == 0;
}

std::optional<std::string> cached_for(const std::string& origin) {
    std::lock_guard lock(g_cache_mutex);
    auto it = g_cache.find(origin);
    // An expired entry stays in the map until look_up() replaces it.
    if (it == g_cache.end() || it->second.expires <= std::chrono::steady_clock::now()) return std::nullopt;
    return it->second.proxy;
}

std::string curl_proxy_from_gio(const std::string& gio_uri) {
    if (starts_with(gio_uri, "socks://")) return "socks5h://" + gio_uri.substr(8);
    if (starts_with(gio_uri, "socks5://")) return "socks5h://" + gio_uri.substr(9);
    for (const char* kind : {"http://", "https://", "socks4://", "socks4a://", "socks5h://"})
        if (starts_with(gio_uri, kind)) return gio_uri;
    return "";
}

std::string look_up(const std::string& origin) {
    std::string answer;
    GError* error = nullptr;
    gchar** proxies = g_proxy_resolver_lookup(g_proxy_resolver_get_default(), origin.c_str(), nullptr, &error);
    if (proxies && proxies[0]) answer = curl_proxy_from_gio(proxies[0]);
    g_strfreev(proxies);
    // A failed look-up means no usable proxy setting: go direct, as GIO's own clients do.
    if (error) g_error_free(error);
    // Locked only after the look-up, so a slow one does not hold up cached_for().
    std::lock_guard lock(g_cache_mutex);
    g_cache[origin] = CachedAnswer{answer, std::chrono::steady_clock::now() + CACHE_LIFETIME};
    return answer;
}

} // namespace quillmoor::http::proxy
