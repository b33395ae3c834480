/*
 * Turns ignore patterns into plain lower-case globs and tests cloud entries against them. Building
 * expands the brace groups of each pattern by recursion and drops a malformed pattern whole, while
 * the others stay in use. Matching lower-cases the entry's name and then each folder component,
 * and stops at the first glob that fits. Both sides must be lowered the same way, or letter case
 * would begin to matter.
 */
#include "cloud/sync/ignore.hpp"

#include "support/utf8.hpp"
#include "support/wildmatch.hpp"

namespace quillmoor::cloud::sync {

namespace {

// More alternatives than this from one pattern is a mistake, not a wish.
constexpr std::size_t MAX_ALTERNATIVES = 1024;

// Where the brace group opening at `open` closes, skipping escapes and
// bracket classes; npos when it never does.
std::size_t closing_brace(std::string_view p, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < p.size(); ++i) {
        char c = p[i];
        if (c == '\\') {
            ++i;
        } else if (c == '[') {
            // The search starts two past the "[" because a "]" directly after it is a member of
            // the class: in "[]a]" the class closes at index 3.
            auto close = p.find(']', i + 2);
            if (close == std::string_view::npos) return std::string_view::npos;
            i = close;
        } else if (c == '{') {
            // The opening brace itself raises the depth to 1, so in "{a,{b,c}}" the inner "}" only
            // brings it back to 1 and the outer one at index 8 is returned.
            ++depth;
        } else if (c == '}' && --depth == 0) {
            return i;
        }
    }
    return std::string_view::npos;
}

// The top-level alternatives of a brace group's inside.
std::vector<std::string_view> split_alternatives(std::string_view inside) {
    std::vector<std::string_view> parts;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        char c = inside[i];
        if (c == '\\')
            ++i;
        else if (c == '{')
            ++depth;
        else if (c == '}')
            --depth;
        else if (c == ',' && depth == 0) {
            // Commas inside a nested group stay put: "a,{b,c}" gives "a" and "{b,c}", and the
            // inner group is expanded by a later call.
            parts.push_back(inside.substr(start, i - start));
            start = i + 1;
        }
    }
    // The piece after the last comma is added even when empty, so "a{,b}" stands for "a" and "ab".
    parts.push_back(inside.substr(start));
    return parts;
}

// Every brace-free glob the pattern stands for; false when it is malformed
// or expands past the limit.
bool expand(std::string_view p, std::vector<std::string>& out) {
    std::size_t open = std::string_view::npos;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] == '\\')
            ++i;
        else if (p[i] == '[') {
            auto close = p.find(']', i + 2);
            if (close == std::string_view::npos) return false;
            i = close;
        } else if (p[i] == '}')
            return false;
        else if (p[i] == '{') {
            open = i;
            break;
        }
    }
    // No group is left, so this text is one finished glob; the limit counts the globs of a single
    // pattern, as the caller passes a fresh list for each.
    if (open == std::string_view::npos) {
        if (out.size() >= MAX_ALTERNATIVES) return false;
        out.emplace_back(p);
        return true;
    }
    auto close = closing_brace(p, open);
    if (close == std::string_view::npos) return false;
    for (auto alt : split_alternatives(p.substr(open + 1, close - open - 1))) {
        // Only the first group is replaced here and the recursion takes the rest: "*.{jpg,png}"
        // gives "*.jpg" and "*.png", and "{a,b}{c,d}" gives four globs.
        std::string joined = std::string(p.substr(0, open)) + std::string(alt) + std::string(p.substr(close + 1));
        if (!expand(joined, out)) return false;
    }
    return true;
}

// wildmatch refuses these at match time; refusing them here skips the pattern.
bool well_formed(std::string_view glob) {
    for (std::size_t i = 0; i < glob.size(); ++i) {
        // The step over escaped characters lets a final pair of backslashes pass, while a lone one
        // at the end has nothing to escape.
        if (glob[i] == '\\' && i + 1 == glob.size()) return false;
        if (glob[i] == '\\') ++i;
    }
    return true;
}

bool any_matches(const IgnoreGlobSet& set, std::string_view lowered) {
    for (const auto& glob : set.globs)
        if (support::wildmatch(glob, lowered, support::SlashRule::Anywhere)) return true;
    return false;
}

} // namespace

std::optional<IgnoreGlobSet> build_ignore_glob_set(const std::vector<std::string>& patterns) {
    IgnoreGlobSet set;
    for (const auto& pattern : patterns) {
        std::vector<std::string> globs;
        // A failed expansion may leave some globs in the local list, which is discarded with the
        // pattern.
        if (!expand(support::utf8::to_lower_utf8(pattern), globs)) continue;
        bool usable = true;
        for (const auto& glob : globs) usable = usable && well_formed(glob);
        if (!usable) continue;
        set.globs.insert(set.globs.end(), globs.begin(), globs.end());
    }
    if (set.globs.empty()) return std::nullopt;
    return set;
}

bool is_ignored_cloud_path(std::string_view path, std::string_view name, const IgnoreGlobSet& set) {
    if (any_matches(set, support::utf8::to_lower_utf8(name))) return true;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        auto component = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!component.empty() && any_matches(set, support::utf8::to_lower_utf8(component))) return true;
        // For "a/b" the components are "a" and "b"; a trailing slash leaves one empty component,
        // which is skipped before the loop ends here.
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return false;
}

} // namespace quillmoor::cloud::sync
