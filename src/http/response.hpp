#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/request.hpp"

namespace quillmoor::http {

// The final answer of a request, after the redirects it followed.
struct Response {
    long status = 0;
    std::vector<Header> headers; // of the final answer, in the order received
    // The collected body; for a sink or file target, the body of a non-2xx answer.
    std::string body;
    // Bytes handed to the target after decoding.
    std::uint64_t body_bytes = 0;
    // The pin of the key the server presented (https only).
    std::optional<std::string> observed_pin;
    // The address of the final answer. It may hold a query: never log it as it is.
    std::string url;

    // The first header of that name, compared without regard to ASCII case.
    std::optional<std::string_view> header(std::string_view name) const;
    bool ok() const { return status >= 200 && status < 300; }
};

} // namespace quillmoor::http
