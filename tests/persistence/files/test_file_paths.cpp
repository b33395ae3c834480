/*
 * These tests pin down the plain string rules for file paths: parent folder, comparison form,
 * matching against a root, extension and subtree range. Nothing here touches a disk or a database,
 * and most tests are tables of inputs with their expected results. The subtree tests compare paths
 * with a lower and an upper bound, as a range over sorted paths would.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "persistence/files/paths.hpp"

using namespace quillmoor::persistence::files;

// The parent is what stands before the last slash, so "/a/b/" gives "/a/b". Where that leaves
// nothing, as for "/c.txt", or there is no slash at all, the result is "/". A backslash is an
// ordinary character.
TEST(FilePaths, ParentPath) {
    struct Case {
        const char* path;
        const char* parent;
    } cases[] = {
        {"/a/b/c.txt", "/a/b"}, {"/c.txt", "/"}, {"/", "/"},        {"", "/"},
        {"c.txt", "/"},         {"a/b", "a"},    {"/a/b/", "/a/b"}, {"/a\\b/c", "/a\\b"},
    };
    for (const auto& c : cases) EXPECT_EQ(parent_path_of(c.path), c.parent) << c.path;
}

// The root loses its only slash and becomes empty, which as a root in Within mode contains every
// path. Dot segments and backslashes stay as they are.
TEST(FilePaths, ComparisonFormOnlyDropsTrailingSlashes) {
    EXPECT_EQ(normalize_for_compare("/x//"), "/x");
    EXPECT_EQ(normalize_for_compare("/"), "");
    EXPECT_EQ(normalize_for_compare(""), "");
    EXPECT_EQ(normalize_for_compare("/Users/a/"), "/Users/a");
    EXPECT_EQ(normalize_for_compare("C:\\dir\\file"), "C:\\dir\\file");
    EXPECT_EQ(normalize_for_compare("/a/../b/./c"), "/a/../b/./c");
}

// Within needs the root itself or a slash right after it, so "/data/photos2" is not inside
// "/data/photos". Ignoring case also covers letters beyond ASCII, and Exact refuses paths below
// the root.
TEST(FilePaths, MatchModes) {
    struct Case {
        MatchMode mode;
        const char* candidate;
        const char* root;
        bool case_insensitive;
        bool expected;
    } cases[] = {
        {MatchMode::Within, "/data/photos", "/data/photos", false, true},
        {MatchMode::Within, "/data/photos/a.jpg", "/data/photos", false, true},
        {MatchMode::Within, "/data/photos2/a.jpg", "/data/photos", false, false},
        {MatchMode::Within, "/DATA/Photos/a.jpg", "/data/photos", false, false},
        {MatchMode::Within, "/DATA/Photos/a.jpg", "/data/photos", true, true},
        {MatchMode::Within, "/ÉTÉ/x", "/été", true, true},
        {MatchMode::Within, "/anything", "", false, true},
        {MatchMode::Exact, "/data/photos/a.jpg", "/data/photos", false, false},
        {MatchMode::Exact, "/data/photos", "/data/photos", false, true},
        {MatchMode::Exact, "/Data/photos", "/data/photos", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matches(c.mode, c.candidate, c.root, c.case_insensitive), c.expected)
            << debug_name(c.mode) << " " << c.candidate << " in " << c.root;
}

// A trailing dot gives an empty extension, which differs from having none. A dot at the very start
// does not begin an extension, and a name that is not valid UTF-8 has none even though ".txt" is
// readable in it.
TEST(FilePaths, Extensions) {
    struct Case {
        const char* name;
        std::optional<std::string> extension;
    } cases[] = {
        {"Report.PDF", "pdf"},    {".profile", std::nullopt}, {"notes.", ""},       {"archive.tar.GZ", "gz"},
        {"README", std::nullopt}, {"..", std::nullopt},       {"photo.ÉTÉ", "été"}, {"bad\xff.txt", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(extension_of(c.name), c.extension) << c.name;
}

// The range holds exactly the paths below the folder, byte for byte.
TEST(FilePaths, SubtreeBounds) {
    // The lower bound is included and the upper one is not. std::string compares bytes as
    // unsigned, so "\xff" sorts after every ASCII character.
    auto below = [](const Subtree& t, const std::string& p) { return p >= t.below_from && p < t.below_until; };
    auto tree = subtree_of("/a_b");
    EXPECT_EQ(tree.path, "/a_b");
    EXPECT_TRUE(below(tree, "/a_b/x"));
    EXPECT_TRUE(below(tree, "/a_b/\xff"));
    EXPECT_FALSE(below(tree, "/a_b"));
    EXPECT_FALSE(below(tree, "/a_bc"));
    // An underscore stands for any character in an SQL LIKE pattern; the range has to treat it
    // literally.
    EXPECT_FALSE(below(tree, "/aXb/x"));
    EXPECT_FALSE(below(tree, "/A_B/x"));
    // '0' is the byte right after '/', so this is the first string past everything that starts
    // with "/a_b/".
    EXPECT_FALSE(below(tree, "/a_b0"));
}

// A deletion takes its path literally; a folder of a listing or filter drops
// trailing slashes and "/" is the whole source.
TEST(FilePaths, DeletionAndFolderRulesDiffer) {
    // Taken literally, "/photos/" covers only what follows a second slash, such as
    // "/photos//a.jpg". As a folder it is "/photos" and covers "/photos/a.jpg" as well.
    struct Case {
        const char* path;
        const char* inside;
        bool deletion_covers;
        bool folder_covers;
    } cases[] = {
        {"/", "/x", false, true},
        {"/", "//x", true, true},
        {"/photos/", "/photos/a.jpg", false, true},
        {"/photos/", "/photos//a.jpg", true, true},
        {"/photos", "/photos/a.jpg", true, true},
        {"", "/x", false, true},
        {"//", "/x", false, true},
    };
    auto below = [](const Subtree& t, const std::string& p) { return p >= t.below_from && p < t.below_until; };
    for (const auto& c : cases) {
        EXPECT_EQ(below(subtree_of(c.path), c.inside), c.deletion_covers) << c.path << " " << c.inside;
        EXPECT_EQ(below(folder_subtree_of(c.path), c.inside), c.folder_covers) << c.path << " " << c.inside;
    }
    EXPECT_EQ(folder_subtree_of("/r/Docs//").path, "/r/Docs");
    // When only slashes are given, one is kept, so the path is not left empty.
    EXPECT_EQ(folder_subtree_of("//").path, "/");
}
