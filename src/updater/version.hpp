#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::updater {

// A semantic version (major.minor.patch, optional pre-release and build).
struct Version {
    unsigned long long major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;   // dot-separated identifiers
    std::vector<std::string> build; // dot-separated identifiers

    // "1.9.0-beta.1+7": the canonical text.
    std::string text() const;
    bool operator==(const Version&) const = default;
};

// Parses a version; leading "v" characters are ignored. Nothing when the
// text is not a semantic version.
std::optional<Version> parse_version(std::string_view text);

// Precedence: numbers, then a pre-release below its release. Build metadata
// has no part in it, so "1.8.2+1" is the same release as 1.8.2, never a newer one.
int compare_versions(const Version& a, const Version& b);

} // namespace quillmoor::updater
