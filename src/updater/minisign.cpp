/*
 * Turns minisign text into fixed-size keys and signatures and checks a package against them. Both
 * parsers split a decoded file into lines and then decode its key or signature lines a second
 * time. `verify` takes their results and checks the data first, the trusted comment second.
 * `signed_version` merely reads the comment, so its answer proves nothing until `verify` has
 * succeeded on the same signature. Failures travel as message strings.
 */
#include "updater/minisign.hpp"

#include <cstring>
#include <vector>

#include <sodium.h>

namespace quillmoor::updater::minisign {

namespace {

std::string trim(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return std::string(s);
}

std::expected<std::vector<std::uint8_t>, std::string> from_base64(std::string_view text) {
    std::string clean = trim(text);
    // Base64 decodes to at most three quarters of its length, so the text's own size is room
    // enough; `length` cuts the surplus afterwards.
    std::vector<std::uint8_t> out(clean.size());
    std::size_t length = 0;
    // An already running library answers 1, so only a negative value is a failure.
    if (sodium_init() < 0) return std::unexpected(std::string("libsodium could not start"));
    // With no characters to ignore and no end pointer, one foreign character fails the whole
    // decode, a line break inside the text included. The original variant also requires the "="
    // padding.
    if (sodium_base642bin(out.data(), out.size(), clean.data(), clean.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::unexpected(std::string("invalid Base64"));
    out.resize(length);
    return out;
}

std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A final newline adds no line, but blank lines in between are kept, so the fixed positions
    // the parsers read do not shift: "a\n\nb\n" gives "a", "" and "b".
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(trim(text.substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

std::expected<PublicKey, std::string> key_from_line(std::string_view line) {
    auto bytes = from_base64(line);
    // 42 bytes are 2 of algorithm, 8 of key id and 32 of key. The size is tested before the
    // indexing, which also keeps the copies below in bounds.
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return std::unexpected(std::string("invalid minisign public key"));
    PublicKey key;
    std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
    std::memcpy(key.key.data(), bytes->data() + 10, 32);
    return key;
}

} // namespace

std::expected<PublicKey, std::string> parse_public_key(std::string_view text) {
    // A whole key file decodes here too, but its bytes begin with "untrusted comment:" and not
    // "Ed", so it falls through to the file form.
    if (auto direct = key_from_line(text)) return direct;
    auto file = from_base64(text);
    if (!file) return std::unexpected(std::string("invalid minisign public key: ") + file.error());
    auto lines = lines_of({reinterpret_cast<const char*>(file->data()), file->size()});
    if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:"))
        return std::unexpected(std::string("invalid minisign public key"));
    return key_from_line(lines[1]);
}

std::expected<Signature, std::string> parse_signature(std::string_view base64_file) {
    auto file = from_base64(base64_file);
    if (!file) return std::unexpected(std::string("invalid minisign signature: ") + file.error());
    auto lines = lines_of({reinterpret_cast<const char*>(file->data()), file->size()});
    constexpr std::string_view TRUSTED = "trusted comment: ";
    if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(TRUSTED))
        return std::unexpected(std::string("invalid minisign signature"));
    auto sig = from_base64(lines[1]);
    auto global = from_base64(lines[3]);
    // The signature line holds 2 + 8 + 64 = 74 bytes, the global one a bare 64.
    if (!sig || sig->size() != 74 || !global || global->size() != 64 || (*sig)[0] != 'E' ||
        ((*sig)[1] != 'd' && (*sig)[1] != 'D'))
        return std::unexpected(std::string("invalid minisign signature"));
    Signature out;
    out.prehashed = (*sig)[1] == 'D';
    std::memcpy(out.key_id.data(), sig->data() + 2, 8);
    std::memcpy(out.signature.data(), sig->data() + 10, 64);
    // The prefix is dropped because the global signature covers only the text after it.
    out.trusted_comment = lines[2].substr(TRUSTED.size());
    std::memcpy(out.global_signature.data(), global->data(), 64);
    return out;
}

std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature, std::string_view data) {
    if (sodium_init() < 0) return std::unexpected(std::string("libsodium could not start"));
    // The id merely names a key; comparing it first gives a clearer message than a failed check
    // would.
    if (key.key_id != signature.key_id)
        return std::unexpected(std::string("the signature was made with a different key than the configured one"));
    auto* message = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t length = data.size();
    // Declared outside the branch because `message` may point into it until the check below.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    if (signature.prehashed) {
        crypto_generichash(digest.data(), digest.size(), message, length, nullptr, 0);
        message = digest.data();
        length = digest.size();
    }
    if (crypto_sign_verify_detached(signature.signature.data(), message, length, key.key.data()) != 0)
        return std::unexpected(std::string("the package signature is invalid"));
    // The global signature binds the trusted comment (and with it the version) to the signature.
    std::string global(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
    global += signature.trusted_comment;
    if (crypto_sign_verify_detached(signature.global_signature.data(),
                                    reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                                    key.key.data()) != 0)
        return std::unexpected(std::string("the trusted comment's signature is invalid"));
    return {};
}

// Reads "timestamp:5\tversion:v1.2.0" as "1.2.0".
std::string signed_version(const Signature& signature) {
    std::string_view comment = signature.trusted_comment;
    std::size_t start = 0;
    while (start <= comment.size()) {
        auto end = comment.find('\t', start);
        auto field = comment.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (field.starts_with("version:")) {
            field.remove_prefix(8);
            while (field.starts_with('v')) field.remove_prefix(1);
            return std::string(field);
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return {};
}

} // namespace quillmoor::updater::minisign
