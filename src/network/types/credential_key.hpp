#pragma once

#include <string>
#include <string_view>

namespace quillmoor::network::types {

// The secret store account of a share's secrets: "network-" and 32 lowercase
// hex digits, the first 16 bytes of SHA-256 over the protocol id, one zero
// byte and the canonical identity. Adding the same share again finds the same entry.
std::string credential_key_for(std::string_view protocol_id, std::string_view canonical_identity);

} // namespace quillmoor::network::types
