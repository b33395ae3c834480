/*
 * Takes addresses apart and puts them together through curl's URL handles, so no address is split
 * by hand. Each public function parses its text into a handle of its own, then reads or changes
 * parts of it; the handle is freed on every return path. An address that cannot be parsed becomes
 * an error, or a placeholder in the function meant for logs.
 */
#include "http/url.hpp"

#include <memory>

#include <curl/curl.h>
#include <fmt/format.h>

namespace quillmoor::http {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Copies curl's string and releases it, so callers never own curl memory. A part the address lacks
// comes back as nullopt, which is how callers test for a user name or a query.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK) return std::nullopt;
    std::string value(text);
    curl_free(text);
    return value;
}

UrlHandle parse_handle(std::string_view text) {
    UrlHandle url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return nullptr;
    return url;
}

} // namespace

std::string UrlParts::origin() const {
    bool default_port = (scheme == "https" && port == 443) || (scheme == "http" && port == 80);
    // A colon inside the host marks an IPv6 literal, which needs brackets to keep its colons apart
    // from the port's. A host that already has them is left alone, so they are not doubled.
    bool ipv6 = host.find(':') != std::string::npos && host.front() != '[';
    std::string shown_host = ipv6 ? "[" + host + "]" : host;
    return default_port ? fmt::format("{}://{}", scheme, shown_host)
                        : fmt::format("{}://{}:{}", scheme, shown_host, port);
}

Result<UrlParts> parse_url(std::string_view url) {
    auto handle = parse_handle(url);
    if (!handle) return std::unexpected(make_transport_error(FailureClass::Other, "The address is not a valid URL"));
    UrlParts parts;
    parts.scheme = part(handle.get(), CURLUPART_SCHEME).value_or("");
    if (parts.scheme != "http" && parts.scheme != "https")
        return std::unexpected(make_transport_error(
            FailureClass::Other, fmt::format("Unsupported URL scheme \"{}\" (only http and https)", parts.scheme)));
    parts.host = part(handle.get(), CURLUPART_HOST).value_or("");
    // The flag makes curl supply the scheme's port when the address names none: 443 for https, 80
    // for http.
    auto port = part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    parts.port = port ? static_cast<unsigned>(std::stoul(*port)) : 0;
    parts.has_user_info =
        part(handle.get(), CURLUPART_USER).has_value() || part(handle.get(), CURLUPART_PASSWORD).has_value();
    return parts;
}

Result<std::string> resolve_reference(std::string_view base, std::string_view reference) {
    auto handle = parse_handle(base);
    std::string target(reference);
    // Setting a URL on a handle that already holds one makes curl resolve it as a relative
    // reference: with a base path of /x/y, "z" gives /x/z, and an absolute reference replaces the
    // base.
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, target.c_str(), CURLU_ALLOW_SPACE) != CURLUE_OK)
        return std::unexpected(
            make_transport_error(FailureClass::Other, "The server redirected to an invalid address"));
    auto resolved = part(handle.get(), CURLUPART_URL);
    if (!resolved)
        return std::unexpected(
            make_transport_error(FailureClass::Other, "The server redirected to an invalid address"));
    return *resolved;
}

std::string loggable_url(std::string_view url) {
    auto handle = parse_handle(url);
    if (!handle) return "<unparsable URL>";
    curl_url_set(handle.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(handle.get(), CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(handle.get(), CURLUPART_OPTIONS, nullptr, 0);
    curl_url_set(handle.get(), CURLUPART_FRAGMENT, nullptr, 0);
    // Must be read before the next line clears the query, or the marker would never be added. With
    // the fragment gone too, the marker ends the text: /a?k=v#f becomes /a?<redacted>.
    bool had_query = part(handle.get(), CURLUPART_QUERY).has_value();
    curl_url_set(handle.get(), CURLUPART_QUERY, nullptr, 0);
    auto text = part(handle.get(), CURLUPART_URL).value_or("<unparsable URL>");
    return had_query ? text + "?<redacted>" : text;
}

} // namespace quillmoor::http
