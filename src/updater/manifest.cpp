/*
 * Turns the JSON answer to an update query into an UpdateManifest or an error text. parse_manifest
 * drives the rest: it refuses duplicate keys, reads the version, the notes and the date, and last
 * has package_entry pick the download URL and signature for this platform. A failure at any step
 * returns the error alone, never a half-filled manifest. The signature is only carried along here,
 * not checked.
 */
#include "updater/manifest.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "support/json.hpp"
#include "updater/platform_names.hpp"

namespace quillmoor::updater {

namespace {

using support::json::Json;

bool digits_at(std::string_view s, std::size_t at, std::size_t n) {
    if (at + n > s.size()) return false;
    for (std::size_t i = at; i < at + n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// Reads without a bounds or digit check, so digits_at must have accepted both positions first.
int two(std::string_view s, std::size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

std::expected<std::string, std::string> text_field(const Json& j, const char* key) {
    if (!j.contains(key) || j[key].is_null()) return std::unexpected(support::json::missing_field(key));
    return support::json::decode<std::string>(j[key]);
}

// Absent and null give nullopt and leave `error` alone. A value that does not decode gives nullopt
// too but sets `error`, so the caller must look there to tell the cases apart.
std::optional<std::string> optional_text(const Json& j, const char* key, std::string* error) {
    if (!j.contains(key) || j[key].is_null()) return std::nullopt;
    auto value = support::json::decode<std::string>(j[key]);
    if (!value) *error = value.error();
    return value ? std::optional(*value) : std::nullopt;
}

// The package entry for this platform, from "platforms" or the top level.
std::expected<std::pair<std::string, std::string>, std::string> package_entry(const Json& j) {
    // A "platforms" that is not null decides alone: the top-level url and signature are not tried,
    // even when no key matches.
    if (j.contains("platforms") && !j["platforms"].is_null()) {
        const Json& platforms = j["platforms"];
        if (!platforms.is_object()) return std::unexpected(support::json::invalid_type(platforms, "a map"));
        // The first key present is final. If its entry lacks a url or signature, that is an error
        // and the next key is not tried.
        for (const auto& key : platform_keys()) {
            if (!platforms.contains(key)) continue;
            const Json& entry = platforms[key];
            if (!entry.is_object()) return std::unexpected(support::json::invalid_type(entry, "struct"));
            auto url = text_field(entry, "url");
            if (!url) return std::unexpected(url.error());
            auto signature = text_field(entry, "signature");
            if (!signature) return std::unexpected(signature.error());
            return std::pair{*url, *signature};
        }
        return std::unexpected(fmt::format(
            "None of the fallback platforms `{}` were found in the response `platforms` object", platform_keys()));
    }
    if (!j.contains("url") || !j["url"].is_string())
        return std::unexpected(std::string("the `url` field was not set on the updater response"));
    if (!j.contains("signature") || !j["signature"].is_string())
        return std::unexpected(std::string("the `signature` field was not set on the updater response"));
    return std::pair{j["url"].get<std::string>(), j["signature"].get<std::string>()};
}

} // namespace

std::vector<std::string> platform_keys() {
    const std::string base = std::string(TARGET) + "-" + ARCH;
    // The order is the preference package_entry follows: the key naming the bundle type wins over
    // the general one.
    return {base + "-" + BUNDLE_TYPE, base};
}

// Checks the shape and gives one normal form: "T" as the separator and "Z" for a zero offset, so
// 08:30:00.50+00:00 becomes 08:30:00.50Z. Other offsets are kept, not converted to UTC.
std::optional<std::string> rfc3339(std::string_view s) {
    // YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM)
    if (!digits_at(s, 0, 4) || s.size() < 20 || s[4] != '-' || !digits_at(s, 5, 2) || s[7] != '-' ||
        !digits_at(s, 8, 2) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits_at(s, 11, 2) || s[13] != ':' ||
        !digits_at(s, 14, 2) || s[16] != ':' || !digits_at(s, 17, 2))
        return std::nullopt;
    // These fixed positions are readable because the test above requires 20 characters: 19 up to
    // the seconds and at least one for the offset.
    int month = two(s, 5), day = two(s, 8), hour = two(s, 11), minute = two(s, 14), second = two(s, 17);
    // Second 60 is let through for leap seconds.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    std::size_t at = 19;
    std::string fraction;
    if (at < s.size() && s[at] == '.') {
        std::size_t start = at++;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
        // `start` is at the dot, so this means no digit followed it, as in "12:00:00.Z". The
        // copied fraction keeps its dot.
        if (at == start + 1) return std::nullopt;
        fraction = std::string(s.substr(start, at - start));
    }
    std::string offset;
    std::string_view rest = s.substr(at);
    // The whole remainder is compared, so any text after the offset makes the date invalid.
    if (rest == "Z" || rest == "z")
        offset = "Z";
    else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && digits_at(rest, 1, 2) && rest[3] == ':' &&
             digits_at(rest, 4, 2) && two(rest, 1) < 24 && two(rest, 4) < 60)
        offset = (two(rest, 1) == 0 && two(rest, 4) == 0) ? "Z" : std::string(rest);
    else
        return std::nullopt;
    return std::string(s.substr(0, 10)) + "T" + std::string(s.substr(11, 8)) + fraction + offset;
}

std::expected<UpdateManifest, std::string> parse_manifest(std::string_view body) {
    auto parsed = support::json::parse_noting_duplicates(body);
    if (!parsed) return std::unexpected(parsed.error());
    if (parsed->duplicate) return std::unexpected(parsed->duplicate->message());
    const Json& j = parsed->value;
    if (!j.is_object()) return std::unexpected(support::json::invalid_type(j, "struct RemoteRelease"));
    // "name" is accepted in place of "version". Both together count as a duplicate, as neither
    // takes precedence.
    const bool has_version = j.contains("version"), has_name = j.contains("name");
    if (has_version && has_name) return std::unexpected(std::string("duplicate field `version`"));
    auto version_text = text_field(j, has_name ? "name" : "version");
    if (!version_text)
        return std::unexpected(has_name ? version_text.error() : support::json::missing_field("version"));
    auto version = parse_version(*version_text);
    if (!version) return std::unexpected(fmt::format("invalid value for `version`: {}", *version_text));

    UpdateManifest manifest;
    manifest.version = std::move(*version);
    std::string error;
    manifest.notes = optional_text(j, "notes", &error).value_or("");
    auto date = optional_text(j, "pub_date", &error);
    // One check serves both optional fields, and must come before `date` is used, since a date
    // that failed to decode looks absent. If both failed, the pub_date error has replaced the one
    // for the notes.
    if (!error.empty()) return std::unexpected(error);
    if (date) {
        manifest.pub_date = rfc3339(*date);
        if (!manifest.pub_date) return std::unexpected(fmt::format("invalid value for `pub_date`: {}", *date));
    }
    auto entry = package_entry(j);
    if (!entry) return std::unexpected(entry.error());
    manifest.url = std::move(entry->first);
    manifest.signature = std::move(entry->second);
    return manifest;
}

} // namespace quillmoor::updater
