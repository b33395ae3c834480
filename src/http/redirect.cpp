/*
 * Works out where a redirect leads and what the next request may carry. Status and policy are
 * tested first, then the Location is resolved against the current hop and parsed, then the count
 * and origin limits apply. Only a target that passes them all becomes a new hop.
 */
#include "http/redirect.hpp"

#include <fmt/format.h>

namespace quillmoor::http {

namespace {

bool is_followed_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// 303 asks for a GET; 301 and 302 turn a POST into a GET as every client
// does; 307 and 308 repeat the request as it was, body included.
bool becomes_get(long status, const std::string& method) {
    if (method == "GET" || method == "HEAD") return false;
    return status == 303 || ((status == 301 || status == 302) && method == "POST");
}

} // namespace

Result<std::optional<Hop>> next_hop(const Response& answer, const Hop& hop, const UrlParts& origin,
                                    RedirectPolicy policy, int redirects_so_far) {
    if (policy == RedirectPolicy::None || !is_followed_status(answer.status)) return std::nullopt;
    auto location = answer.header("Location");
    if (!location || location->empty()) return std::nullopt;
    auto target_url = resolve_reference(hop.url, *location);
    if (!target_url) return std::unexpected(std::move(target_url).error());
    auto target = parse_url(*target_url);
    if (!target) return std::unexpected(std::move(target).error());
    // With MAX_REDIRECTS at 10, counts 0 to 9 pass and 10 is refused.
    if (redirects_so_far >= MAX_REDIRECTS)
        return std::unexpected(TransportError{CURLE_TOO_MANY_REDIRECTS,
                                              FailureClass::Other,
                                              {fmt::format("Too many redirects (more than {})", MAX_REDIRECTS)}});
    bool same_origin = target->same_origin(origin);
    if (policy == RedirectPolicy::SameOrigin && !same_origin)
        return std::unexpected(make_transport_error(
            FailureClass::Other, fmt::format("Refused a redirect to another origin ({})", target->origin())));

    // The copy keeps earlier changes: once a 303 has dropped the body, a later 307 still goes out
    // without it.
    Hop next = hop;
    next.url = *target_url;
    if (becomes_get(answer.status, hop.method)) {
        next.method = "GET";
        next.send_body = false;
    }
    // Set anew on each hop, so a chain that returns to the first origin gets both back.
    next.send_credentials = same_origin;
    next.check_pin = same_origin;
    return next;
}

} // namespace quillmoor::http
