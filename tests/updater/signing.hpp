#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillmoor::testing {

// A minisign key pair made with libsodium, and signatures in minisign's
// file format, as a release would be signed.
struct SigningKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> public_key{};
    std::array<std::uint8_t, 64> secret_key{};

    static SigningKey generate();
    // Base64 of the whole public key file, as the build setting holds it.
    std::string public_key_file_base64() const;
    // The key line alone, as a test endpoint's key is given.
    std::string public_key_line() const;
    // Base64 of a whole signature file over `data` with `trusted_comment`.
    std::string sign(std::string_view data, std::string_view trusted_comment, bool prehashed = true) const;
};

std::string base64(std::string_view bytes);
std::string unbase64(std::string_view text);

} // namespace quillmoor::testing
