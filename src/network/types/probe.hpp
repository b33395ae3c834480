#pragma once

#include <optional>
#include <string>

#include "support/json.hpp"

namespace quillmoor::network::types {

// The answer of a successful connection test.
struct ConnectionProbe {
    std::string display_endpoint;
    // A human-readable confirmation, when the connector has one.
    std::optional<std::string> message;
};

// {"displayEndpoint", "message"}, "message" left out when absent.
void to_json(support::json::OrderedJson& j, const ConnectionProbe& probe);

} // namespace quillmoor::network::types
