/*
 * Parses, prints and orders semantic versions. parse_version cuts the text from the back, build
 * metadata first and then the pre-release, which leaves a core of exactly three numbers. Each
 * piece is validated before it is stored, and compare_versions relies on that when it ranks
 * identifiers. Text that breaks a rule gives an empty optional.
 */
#include "updater/version.hpp"

#include <algorithm>
#include <charconv>

namespace quillmoor::updater {

namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "0" passes and "01" does not. A value too large for unsigned long long is refused through ec
// instead of wrapping.
std::optional<unsigned long long> number(std::string_view s) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    unsigned long long value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// The parts are views into `s`, which must outlive them. Empty parts are kept: "1..2" gives three
// parts and "" gives one, so the callers' checks can refuse a missing number or identifier.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        auto at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

bool identifier_ok(std::string_view id, bool numeric_rule) {
    if (id.empty()) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
    // With the numeric rule on, "01" is refused while "0" and "0a" pass; build metadata is read
    // with the rule off, so "001" is fine there.
    return !numeric_rule || !all_digits(id) || id.size() == 1 || id[0] != '0';
}

std::optional<std::vector<std::string>> identifiers(std::string_view s, bool numeric_rule) {
    std::vector<std::string> out;
    for (auto id : split(s, '.')) {
        if (!identifier_ok(id, numeric_rule)) return std::nullopt;
        out.emplace_back(id);
    }
    return out;
}

int compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        bool na = all_digits(a[i]), nb = all_digits(b[i]);
        if (na && nb) {
            // Without leading zeros the longer number is the larger, and equal lengths compare
            // correctly as text. So 9 ranks below 10, and no number is too long to compare.
            if (a[i].size() != b[i].size()) return a[i].size() < b[i].size() ? -1 : 1;
        } else if (na != nb) {
            return na ? -1 : 1; // numeric identifiers rank below alphanumeric ones
        }
        if (int c = a[i].compare(b[i]); c != 0) return c < 0 ? -1 : 1;
    }
    // The shared identifiers are all equal here, so the longer list ranks higher: "alpha" is below
    // "alpha.1".
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::string joined(const std::vector<std::string>& ids) {
    std::string out;
    for (const auto& id : ids) out += (out.empty() ? "" : ".") + id;
    return out;
}

} // namespace

std::string Version::text() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) out += "-" + joined(pre);
    if (!build.empty()) out += "+" + joined(build);
    return out;
}

std::optional<Version> parse_version(std::string_view text) {
    while (text.starts_with('v')) text.remove_prefix(1);
    Version v;
    // Build metadata is cut off first because it may contain hyphens: in "1.0.0+a-b" the dash
    // belongs to the build and starts no pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        auto build = identifiers(text.substr(plus + 1), false);
        if (!build) return std::nullopt;
        v.build = std::move(*build);
        text = text.substr(0, plus);
    }
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        auto pre = identifiers(text.substr(dash + 1), true);
        if (!pre) return std::nullopt;
        v.pre = std::move(*pre);
        text = text.substr(0, dash);
    }
    auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

int compare_versions(const Version& a, const Version& b) {
    for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}})
        if (x != y) return x < y ? -1 : 1;
    if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
    // Two releases with no pre-release also get here, and two empty lists compare as 0.
    return compare_identifiers(a.pre, b.pre);
}

} // namespace quillmoor::updater
