#pragma once

#include <string>
#include <string_view>
#include <vector>

// Gitignore-style exclusion patterns, relative to one base folder (a source
// root). Our own matcher: the dialect is that of gitignore files, checked
// against git itself in the tests.
namespace quillmoor::support::ignore {

// Whether the path being tested names a folder; "name/" patterns match only folders.
enum class EntryKind { File, Directory };

// One parsed pattern line.
struct Pattern {
    std::string glob;     // without "!", leading "/" and trailing "/"
    bool negated = false; // "!glob": re-includes what an earlier line excluded
    bool directory_only = false;
    bool basename_only = false; // no "/" inside: matches the last component at any depth
    bool literal = false;       // no glob characters: plain comparison
};

class IgnoreMatcher {
public:
    // Parses gitignore lines in order; blank lines and "#" comments are skipped.
    // A malformed glob (an unclosed "[", a trailing "\") matches nothing.
    static IgnoreMatcher from_lines(const std::vector<std::string>& lines);

    bool empty() const { return m_patterns.empty(); }

    // True when the last line matching `relative_path` (no leading "/") excludes
    // it. Only the path itself is tested: a caller that walks a tree does not
    // descend into excluded folders, which is how their contents stay excluded.
    bool is_excluded(std::string_view relative_path, EntryKind kind) const;

private:
    std::vector<Pattern> m_patterns;
};

// Parses one line; false for a blank line or a comment.
bool parse_line(std::string_view line, Pattern& out);

} // namespace quillmoor::support::ignore
