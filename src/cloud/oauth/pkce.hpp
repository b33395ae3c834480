#pragma once

#include <span>
#include <string>
#include <string_view>

#include "cloud/cloud_error.hpp"

namespace quillmoor::cloud::oauth {

// Unpadded Base64 with the URL-safe alphabet.
std::string base64url(std::span<const unsigned char> bytes);

// base64url(SHA-256(verifier)), the S256 code challenge.
std::string code_challenge_for(std::string_view verifier);

// A code verifier (32 random bytes, 43 characters) and its challenge.
struct PkcePair {
    std::string verifier;
    std::string challenge;
};
types::Result<PkcePair> make_pkce_pair();

// The CSRF state: 16 random bytes, 22 characters.
types::Result<std::string> make_state();

// Byte-for-byte equality whose time does not depend on where they differ.
bool constant_time_equal(std::string_view a, std::string_view b);

} // namespace quillmoor::cloud::oauth
