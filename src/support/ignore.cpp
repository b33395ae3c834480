/*
 * Turns gitignore lines into patterns and tests paths against them. parse_line settles once how
 * each pattern compares (by name or whole path, literally or as a glob), and is_excluded then lets
 * the last matching pattern decide.
 */
#include "support/ignore.hpp"

#include "support/wildmatch.hpp"

namespace quillmoor::support::ignore {

namespace {

// Trailing spaces are dropped unless escaped with "\".
std::string_view trim_trailing_spaces(std::string_view line) {
    std::size_t keep = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            // Steps over the escaped character and keeps it: "a", backslash and two spaces keep
            // three characters, losing the final space.
            keep = ++i + 1;
        } else if (line[i] != ' ') {
            keep = i + 1;
        }
    }
    return line.substr(0, keep);
}

// A backslash counts as well, since a plain comparison would take the escape mark for part of the
// name.
bool has_glob_characters(std::string_view glob) { return glob.find_first_of("*?[\\") != std::string_view::npos; }

std::string_view last_component(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool matches(const Pattern& pattern, std::string_view relative_path, EntryKind kind) {
    if (pattern.directory_only && kind != EntryKind::Directory) return false;
    std::string_view subject = pattern.basename_only ? last_component(relative_path) : relative_path;
    if (pattern.literal) return subject == pattern.glob;
    return wildmatch(pattern.glob, subject, pattern.basename_only ? SlashRule::Anywhere : SlashRule::PathSegments);
}

} // namespace

bool parse_line(std::string_view line, Pattern& out) {
    if (line.empty() || line.front() == '#') return false;
    line = trim_trailing_spaces(line);
    if (line.empty()) return false;
    out = Pattern{};
    if (line.front() == '!') {
        out.negated = true;
        line.remove_prefix(1);
    }
    if (line.ends_with('/')) {
        out.directory_only = true;
        line.remove_suffix(1);
    }
    // Tested after the trailing "/" is gone but before the leading one is: "build/" matches at any
    // depth, while "/build" stays tied to the base folder.
    out.basename_only = line.find('/') == std::string_view::npos;
    if (line.starts_with('/')) line.remove_prefix(1);
    out.glob = std::string(line);
    out.literal = !has_glob_characters(out.glob);
    return true;
}

IgnoreMatcher IgnoreMatcher::from_lines(const std::vector<std::string>& lines) {
    IgnoreMatcher matcher;
    for (const auto& line : lines) {
        Pattern pattern;
        if (parse_line(line, pattern)) matcher.m_patterns.push_back(std::move(pattern));
    }
    return matcher;
}

bool IgnoreMatcher::is_excluded(std::string_view relative_path, EntryKind kind) const {
    // Walks backwards so the first hit is the last matching line: with "*.log" then "!keep.log",
    // keep.log hits the negated pattern and is not excluded.
    for (auto it = m_patterns.rbegin(); it != m_patterns.rend(); ++it)
        if (matches(*it, relative_path, kind)) return !it->negated;
    return false;
}

} // namespace quillmoor::support::ignore
