/*
 * Merges the submitted settings into one object and lets the protocol's descriptor divide them
 * again.
 */
#include "commands/network/segregate.hpp"

namespace quillmoor::commands::network {

namespace types = ::quillmoor::network::types;

types::SegregatedSettings segregate_submitted(const types::ProtocolDescriptor& descriptor,
                                              const support::json::Json& config, const support::json::Json& secrets) {
    support::json::Json merged = support::json::Json::object();
    // Secrets are merged second: "user" as "a" in config and "b" in secrets gives "b". A null or
    // an array adds nothing.
    for (const auto* part : {&config, &secrets})
        if (part->is_object())
            for (const auto& [key, value] : part->items()) merged[key] = value;
    return types::ProtocolDescriptor::segregate_secrets(descriptor, merged);
}

} // namespace quillmoor::commands::network
