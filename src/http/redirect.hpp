#pragma once

#include <optional>

#include "http/request.hpp"
#include "http/response.hpp"
#include "http/transfer.hpp"
#include "http/transport_error.hpp"
#include "http/url.hpp"

namespace quillmoor::http {

// The hop that follows an answer under the policy, nothing when the answer
// is final (not a redirect, no Location, or a policy that follows none), or
// an error for a redirect the policy refuses or one too many. `origin` is the
// first request's: only hops back to it carry credentials and the pin.
Result<std::optional<Hop>> next_hop(const Response& answer, const Hop& hop, const UrlParts& origin,
                                    RedirectPolicy policy, int redirects_so_far);

} // namespace quillmoor::http
