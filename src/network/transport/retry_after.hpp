#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "http/response.hpp"
#include "network/types/error.hpp"

namespace quillmoor::network::transport {

// The wait a busy server's answer asks for in its Retry-After header:
// seconds, or an HTTP date counted from `now_unix` (a date already past
// asks for none). None without the header or when it reads as neither.
std::optional<std::chrono::seconds> retry_after_of(const http::Response& answer, std::int64_t now_unix);

// The share error of a refused answer with the wait its server asked for,
// kept only where a retry may follow.
types::NetworkError with_retry_after(types::NetworkError error, const http::Response& answer);

} // namespace quillmoor::network::transport
