/*
 * Derives a stable secret store key by hashing a share's identity. The same two inputs give the
 * same key, so a change to the prefix, the hashed bytes or their order would leave secrets stored
 * under earlier keys unfound.
 */
#include "network/types/credential_key.hpp"

#include <sodium.h>

#include <fmt/format.h>

namespace quillmoor::network::types {

std::string credential_key_for(std::string_view protocol_id, std::string_view canonical_identity) {
    // The zero byte keeps ("s3", "x") and ("s3x", "") apart.
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(protocol_id.data()), protocol_id.size());
    const unsigned char zero = 0;
    crypto_hash_sha256_update(&state, &zero, 1);
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(canonical_identity.data()),
                              canonical_identity.size());
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);

    std::string key = "network-";
    // Two digits per byte, zero-padded (5 becomes "05"), keep the key at 8 + 32 = 40 characters.
    for (int i = 0; i < 16; ++i) key += fmt::format("{:02x}", digest[i]);
    return key;
}

} // namespace quillmoor::network::types
