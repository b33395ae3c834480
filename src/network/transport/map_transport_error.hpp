#pragma once

#include "http/transport_error.hpp"
#include "network/types/error.hpp"

namespace quillmoor::network::transport {

// The share error of a request that got no answer. A certificate problem
// anywhere in the error's texts wins (so it is never retried), then a
// time-out, a failed connection, a broken send or body; the rest is Other.
types::NetworkError map_transport_error(http::TransportError error);

} // namespace quillmoor::network::transport
