#include "updater/signing.hpp"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <sodium.h>

namespace quillmoor::testing {

std::string base64(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::string unbase64(std::string_view text) {
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), "\n", &length,
                      nullptr, sodium_base64_VARIANT_ORIGINAL);
    out.resize(length);
    return out;
}

SigningKey SigningKey::generate() {
    if (sodium_init() < 0) std::abort();
    SigningKey key;
    randombytes_buf(key.key_id.data(), key.key_id.size());
    crypto_sign_keypair(key.public_key.data(), key.secret_key.data());
    return key;
}

std::string SigningKey::public_key_line() const {
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(key_id.data()), key_id.size());
    raw.append(reinterpret_cast<const char*>(public_key.data()), public_key.size());
    return base64(raw);
}

std::string SigningKey::public_key_file_base64() const {
    return base64("untrusted comment: minisign public key 0123456789ABCDEF\n" + public_key_line() + "\n");
}

std::string SigningKey::sign(std::string_view data, std::string_view trusted_comment, bool prehashed) const {
    std::string message(data);
    if (prehashed) {
        std::string digest(crypto_generichash_BYTES_MAX, '\0');
        crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), digest.size(),
                           reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
        message = digest;
    }
    std::string signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(), secret_key.data());
    std::string global_input = signature + std::string(trusted_comment);
    std::string global(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(global.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(global_input.data()), global_input.size(),
                         secret_key.data());
    std::string line = prehashed ? "ED" : "Ed";
    line.append(reinterpret_cast<const char*>(key_id.data()), key_id.size());
    line += signature;
    std::string file = "untrusted comment: signature from minisign secret key\n" + base64(line) +
                       "\ntrusted comment: " + std::string(trusted_comment) + "\n" + base64(global) + "\n";
    return base64(file);
}

} // namespace quillmoor::testing
