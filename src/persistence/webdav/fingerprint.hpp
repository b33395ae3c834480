#pragma once

// The fingerprint of the endpoint and account a WebDAV source's stored
// findings belong to. A later fingerprint that differs means another
// endpoint or account: the connector then sets the findings and the ETag
// journal beside them aside.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace quillmoor::persistence::webdav {

// The SipHash key of the fingerprints: random and kept in the secret store,
// so that a copied catalogue gives no handle for guessing the secrets that
// take part in a fingerprint.
struct FingerprintKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;

    // The halves of 16 key bytes read little-endian, as the SipHash reference does.
    static FingerprintKey from_bytes(const std::array<std::uint8_t, 16>& bytes);
};

// 16 lowercase hex digits: keyed SipHash-1-3 over the identity's bytes,
// 0xFF, the value's compact JSON text (empty when it cannot be written), 0xFF.
std::string identity_fingerprint(const FingerprintKey& key, std::string_view identity,
                                 const support::json::Json& value);

} // namespace quillmoor::persistence::webdav
