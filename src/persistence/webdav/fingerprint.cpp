#include "persistence/webdav/fingerprint.hpp"

#include <fmt/format.h>

#include "support/siphash.hpp"

namespace quillmoor::persistence::webdav {

namespace {

// nlohmann refuses to write text that is not UTF-8; that value then has no JSON text.
std::string compact_json_or_empty(const support::json::Json& value) {
    try {
        return value.dump();
    } catch (const support::json::Json::exception&) {
        return {};
    }
}

} // namespace

std::string identity_fingerprint(const FingerprintKey& key, std::string_view identity,
                                 const support::json::Json& value) {
    support::SipHasher13 hasher(key.k0, key.k1);
    hasher.write(identity);
    hasher.write_u8(0xff);
    hasher.write(compact_json_or_empty(value));
    hasher.write_u8(0xff);
    return fmt::format("{:016x}", hasher.finish());
}

} // namespace quillmoor::persistence::webdav
