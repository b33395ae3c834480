#pragma once

// The fingerprint of the endpoint and account a WebDAV source's stored
// findings belong to. A later fingerprint that differs means another
// endpoint or account: the connector then sets the findings and the ETag
// journal beside them aside.

#include <cstdint>
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace quillmoor::persistence::webdav {

// The SipHash key of the fingerprints: random and kept in the secret store,
// so that a copied catalogue gives no handle for guessing the secrets that
// take part in a fingerprint. The halves are the key's 16 bytes read
// little-endian, as the SipHash reference reads them.
struct FingerprintKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

// 16 lowercase hex digits: keyed SipHash-1-3 over the identity's bytes,
// 0xFF, the value's compact JSON text (empty when it cannot be written), 0xFF.
std::string identity_fingerprint(const FingerprintKey& key, std::string_view identity,
                                 const support::json::Json& value);

} // namespace quillmoor::persistence::webdav
