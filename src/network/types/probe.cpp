#include "network/types/probe.hpp"

namespace quillmoor::network::types {

void to_json(support::json::OrderedJson& j, const ConnectionProbe& probe) {
    j = support::json::OrderedJson::object();
    j["displayEndpoint"] = probe.display_endpoint;
    if (probe.message) j["message"] = *probe.message;
}

} // namespace quillmoor::network::types
