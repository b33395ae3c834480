#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

// Minisign (Ed25519) keys and signatures, checked with libsodium.
namespace quillmoor::updater::minisign {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    bool prehashed = false; // "ED": over the BLAKE2b-512 hash of the data; "Ed": over the data
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// A public key given as the Base64 of a whole minisign key file, or as its
// key line alone.
std::expected<PublicKey, std::string> parse_public_key(std::string_view text);

// A signature given as the Base64 of a whole minisign signature file.
std::expected<Signature, std::string> parse_signature(std::string_view base64_file);

// Checks the signature over `data` and the global signature over the
// signature and its trusted comment, both with `key`.
std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature, std::string_view data);

// The value of the trusted comment's first tab-separated field that begins
// "version:", leading "v" characters removed; empty when there is none.
std::string signed_version(const Signature& signature);

} // namespace quillmoor::updater::minisign
