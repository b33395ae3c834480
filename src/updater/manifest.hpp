#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/version.hpp"

namespace quillmoor::updater {

// What the update service offers, read from its JSON answer.
struct UpdateManifest {
    Version version;
    std::string notes;
    std::optional<std::string> pub_date; // RFC 3339, rewritten ("Z" for a zero offset)
    std::string url;                     // the package for this platform
    std::string signature;               // Base64 of the minisign signature file
};

// The platform keys looked up in "platforms", first match wins.
std::vector<std::string> platform_keys();

// Reads the service's answer; the error is the reader's message.
std::expected<UpdateManifest, std::string> parse_manifest(std::string_view body);

// RFC 3339 date-time rewritten in its canonical form, or nothing.
std::optional<std::string> rfc3339(std::string_view text);

} // namespace quillmoor::updater
