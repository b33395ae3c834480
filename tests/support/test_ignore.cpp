/*
 * Compares the ignore matcher with git itself and checks that the wildcard matcher underneath
 * stays quick. A throwaway repository is filled from one fixed list of paths; for each pattern set
 * its .gitignore is rewritten, git is asked which paths it ignores, and the matcher built from the
 * same lines must give the same answer for every path. The remaining tests need no git: they cover
 * lines that carry no pattern, and patterns whose cost would explode under backtracking.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers/temp_dir.hpp"
#include "support/ignore.hpp"
#include "support/wildmatch.hpp"

using namespace quillmoor::support;
using ignore::EntryKind;
namespace fs = std::filesystem;

namespace {

// The tree every pattern set is checked against; a trailing "/" marks a folder.
const std::vector<std::string> TREE = {
    "build/",
    "build/out.o",
    "src/",
    "src/build/",
    "src/build/x.o",
    "src/main.c",
    "src/app.log",
    "src/keep.log",
    "src/x.tmp",
    "src/top.txt",
    "src/cache/",
    "src/cache/d.bin",
    "doc/",
    "doc/readme.txt",
    "doc/guide.md",
    "doc/sub/",
    "doc/sub/nested.txt",
    "a/",
    "a/b",
    "a/x/",
    "a/x/b",
    "a/x/y/",
    "a/x/y/b",
    "logs/",
    "logs/today.txt",
    "logs/old/",
    "logs/old/y.txt",
    "cache/",
    "cache/c.bin",
    "nested/",
    "nested/deep/",
    "nested/deep/z",
    "deep",
    "dir/",
    "dir/keep",
    "dir/other",
    "app.log",
    "keep.log",
    "top.txt",
    "a.txt",
    "b.txt",
    "d.txt",
    "ab.txt",
    "axb",
    "ab",
    "file1.md",
    "file12.md",
    "#hash",
    "!bang",
    "trailing",
    "escaped ",
    "foo[",
    "x\\",
    "name\\with",
    "9lives",
    "UPPER.LOG",
    "[x].txt",
};

// Each set is one gitignore file; cases differ only in their lines.
const std::vector<std::vector<std::string>> PATTERN_SETS = {
    {"*.log"},
    {"build/"},
    {"/top.txt"},
    {"doc/*.txt"},
    {"**/cache"},
    {"a/**/b"},
    {"logs/**"},
    {"*.log", "!keep.log"},
    {"[abc].txt"},
    {"[!abc].txt"},
    {"[^a-c].txt"},
    {"file?.md"},
    {"[a-c]*"},
    {"\\#hash", "\\!bang"},
    {"#hash", "!bang"},
    {"trailing   "},
    {"escaped\\ "},
    {"foo[", "*.tmp"},
    {"dir/", "!dir/keep"},
    {"dir/*", "!dir/keep"},
    {"*", "!*/", "!*.txt"},
    {"**/*.tmp"},
    {"a*b"},
    {"[[:digit:]]*"},
    {"[[:upper:]]*"},
    {"[[:bogus:]]*"},
    {"/nested/deep/"},
    {"deep"},
    {"deep/"},
    {"x\\"},
    {"name\\\\with"},
    {"\\[x\\].txt"},
    {"src/**/*.o"},
    {"**"},
    {"a/**"},
    {"*/b"},
    {"a/*/b"},
    {"a/x**"},
    {"**/x/**/b"},
    {"*.LOG"},
    {"src/", "!src/main.c"},
    {"/src/*.log", "!/src/keep.log"},
};

bool is_dir_entry(const std::string& entry) { return entry.ends_with('/'); }
std::string bare(const std::string& entry) { return is_dir_entry(entry) ? entry.substr(0, entry.size() - 1) : entry; }

// Excluded by the path itself or by any folder above it: a walk never enters
// an excluded folder.
bool excluded_in_walk(const ignore::IgnoreMatcher& matcher, const std::string& entry) {
    // For "src/build/x.o" this asks about "src", then "src/build", both as folders, and last about
    // the whole path as a file. Under "build/" the second question already excludes it, although
    // the pattern does not match the file itself.
    std::string path = bare(entry);
    for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        if (matcher.is_excluded(path.substr(0, slash), EntryKind::Directory)) return true;
    return matcher.is_excluded(path, is_dir_entry(entry) ? EntryKind::Directory : EntryKind::File);
}

// git's own answer for every path of the tree under `lines`.
std::set<std::string> git_ignored(const fs::path& repo, const std::vector<std::string>& lines) {
    {
        // The inner block closes the stream, so the lines are on disk before git starts; opening
        // it again for the next set discards the previous lines.
        std::ofstream gitignore(repo / ".gitignore");
        for (const auto& line : lines) gitignore << line << '\n';
    }
    {
        // Paths end in NUL because -z reads them that way, and it also keeps git from quoting
        // names such as "name\with" in its output. They go in without the trailing slash, so git
        // learns from the disk which ones are folders.
        std::ofstream input(repo / ".paths", std::ios::binary);
        for (const auto& entry : TREE) input << bare(entry) << '\0';
    }
    std::string command =
        "git -C '" + repo.string() + "' check-ignore --no-index --stdin -z < '" + (repo / ".paths").string() + "'";
    std::set<std::string> ignored;
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string current;
    // An int holds each byte as well as EOF, so no byte of a name can be mistaken for the end.
    for (int c; (c = std::fgetc(pipe)) != EOF;) {
        if (c == '\0') {
            // Output is NUL-terminated too: each NUL completes one path, and the exchange leaves
            // `current` empty for the next.
            ignored.insert(std::exchange(current, {}));
        } else {
            current += static_cast<char>(c);
        }
    }
    ::pclose(pipe);
    // An empty set is a proper answer: "#hash" with "!bang" is a comment and a lone negation, so
    // git prints nothing.
    return ignored;
}

fs::path make_repository(const fs::path& dir) {
    fs::path repo = dir / "repo";
    fs::create_directories(repo);
    std::string init = "git -C '" + repo.string() + "' init -q";
    EXPECT_EQ(std::system(init.c_str()), 0);
    // Folders stand before their contents in TREE, so each file's parent exists when the stream
    // creates it.
    for (const auto& entry : TREE) {
        if (is_dir_entry(entry))
            fs::create_directories(repo / bare(entry));
        else
            std::ofstream(repo / entry);
    }
    return repo;
}

} // namespace

TEST(IgnoreMatcher, AgreesWithGitCheckIgnore) {
    if (std::system("git --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "git is not installed";
    quillmoor::testing::TempDir dir;
    fs::path repo = make_repository(dir.path());
    for (const auto& lines : PATTERN_SETS) {
        auto expected = git_ignored(repo, lines);
        auto matcher = ignore::IgnoreMatcher::from_lines(lines);
        // Brackets make trailing spaces in a pattern visible in a failure message.
        std::string shown;
        for (const auto& line : lines) shown += "[" + line + "] ";
        for (const auto& entry : TREE)
            EXPECT_EQ(excluded_in_walk(matcher, entry), expected.contains(bare(entry))) << shown << "on " << entry;
    }
}

TEST(IgnoreMatcher, EmptyAndCommentLinesAddNothing) {
    // The line of three spaces counts as empty because unescaped trailing spaces are dropped.
    auto matcher = ignore::IgnoreMatcher::from_lines({"", "   ", "# note"});
    EXPECT_TRUE(matcher.empty());
}

TEST(Wildmatch, StaysFastOnPathologicalPatterns) {
    // The text has no "b", so a backtracking matcher would try every way of sharing the letters
    // among the stars before failing.
    std::string text(60, 'a');
    EXPECT_FALSE(wildmatch("*a*a*a*a*a*a*a*a*a*a*a*a*b", text, SlashRule::PathSegments));
    EXPECT_FALSE(wildmatch("**/**/**/**/**/**/**/b", "a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/c", SlashRule::PathSegments));
}

// Each "**" a backtracking matcher tries at every folder multiplies its work:
// twelve of them against forty folders would not finish. The matcher reads
// the path once, so these answer at once, matched or not.
TEST(Wildmatch, RepeatedDoubleStarsCostOneReadingOfThePath) {
    std::string folders;
    for (int i = 0; i < 40; ++i) folders += "d" + std::to_string(i) + "/";
    std::string stars;
    for (int i = 0; i < 12; ++i) stars += "**/";
    struct Case {
        std::string pattern;
        std::string path;
        SlashRule rule;
        bool matches;
    } cases[] = {
        {"a/" + stars + "b", "a/" + folders + "c", SlashRule::PathSegments, false},
        {"a/" + stars + "b", "a/" + folders + "b", SlashRule::PathSegments, true},
        {"a/" + stars + "b", "a/b", SlashRule::PathSegments, true},
        {"a/**/*/**/*/**/*/**/*/**/*/**/*/b", "a/" + folders + "c", SlashRule::PathSegments, false},
        {"a/**/*/**/*/**/*/**/*/**/*/**/*/b", "a/" + folders + "b", SlashRule::PathSegments, true},
        {"*a*a*a*a*a*a*a*a*a*a*a*a*b", folders + std::string(200, 'a'), SlashRule::Anywhere, false},
        {"**x**x**x**x**x**x**x**x**x**x**y", std::string(300, 'x'), SlashRule::Anywhere, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wildmatch(c.pattern, c.path, c.rule), c.matches) << c.pattern << " on " << c.path;
}
