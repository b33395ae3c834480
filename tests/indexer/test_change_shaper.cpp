/*
 * Checks how a batch of raw changed paths becomes the list of changes reported for a source. The
 * shaper drops paths outside the root and those with hidden, ignored or non-UTF-8 names, folds
 * changes inside an application bundle into one, and takes the change type from what is on disk at
 * that moment. The tests therefore create just the files that should count as present and leave
 * the others out, then compare the reported lines in order.
 */
#include "indexer/watcher/change_shaper.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "helpers/temp_dir.hpp"
#include "indexer/walk_fixtures.hpp"

namespace quillmoor::indexer::watcher {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// What one delivery of these paths (relative to the root) reports, as
// "type rel" lines; a bundle path is shown relative too.
class ChangeShaperTest : public ::testing::Test {
protected:
    // A new shaper is built on each call, so nothing carries over from one delivery to the next
    // within a test.
    std::vector<std::string> shape(const std::vector<std::string>& rels, std::vector<std::string> patterns = {}) {
        ChangeShaper shaper(7, root(), PathFilter(patterns));
        std::vector<std::string> paths;
        for (const auto& rel : rels) paths.push_back(root() + "/" + rel);
        std::vector<std::string> lines;
        for (const auto& change : shaper.shape(paths)) {
            EXPECT_EQ(change.folder_id, 7u);
            EXPECT_TRUE(change.path.starts_with(root() + "/")) << "never outside the source: " << change.path;
            // The extra 1 steps over the slash after the root, leaving the relative path.
            lines.push_back(std::string(to_str(change.change_type)) + " " + change.path.substr(root().size() + 1));
        }
        return lines;
    }
    std::string root() const { return dir.path().string(); }
    testing::TempDir dir;
};

using Lines = std::vector<std::string>;

// No type is passed in. "removed.txt" was not created, so it counts as deleted, and so does the
// dangling link, because its target "gone" does not exist.
TEST_F(ChangeShaperTest, TheChangeTypeIsWhatThePathIsNow) {
    write_file(dir / "file.txt");
    fs::create_directories(dir / "folder");
    fs::create_symlink(dir / "gone", dir / "dangling");
    EXPECT_EQ(shape({"file.txt", "folder", "removed.txt", "dangling"}),
              (Lines{"modified file.txt", "dir_created folder", "deleted removed.txt", "deleted dangling"}));
}

// Names the walker never enters are left out at every depth, and so are
// paths whose names it skips as not UTF-8.
TEST_F(ChangeShaperTest, HiddenAndIgnoredNamesAnywhereBelowTheRootAreLeftOut) {
    write_file(dir / ".git/config");
    write_file(dir / "node_modules/pkg/index.js");
    write_file(dir / "src/node_modules/x.js");
    write_file(dir / "build/out.o");
    write_file(dir / "src/main.cpp");
    write_file(dir / "bad\xff/inner.txt");
    // A path goes when any component matches, so "node_modules" also catches
    // "src/node_modules/x.js". ".DS_Store" and "src/a.o" are not on disk and would show up as
    // deleted lines if the filter let them through. The unclosed bracket is an invalid pattern and
    // must not disable the three beside it.
    Lines reported = shape({".DS_Store", ".git", ".git/config", "node_modules", "node_modules/pkg/index.js",
                            "src/node_modules/x.js", "build/out.o", "src/main.cpp", "bad\xff/inner.txt", "src/a.o"},
                           {"node_modules", "build/", "*.o", "[unclosed"});
    EXPECT_EQ(reported, (Lines{"modified src/main.cpp"}));
}

TEST_F(ChangeShaperTest, InvalidPatternsAreSkippedAndTheOthersStillApply) {
    write_file(dir / "keep.txt");
    write_file(dir / "drop.log");
    // With the broken pattern alone nothing is filtered, so "drop.log" is reported. The second
    // call shows that a valid pattern placed after it still works.
    EXPECT_EQ(shape({"keep.txt", "drop.log"}, {"[oops"}), (Lines{"modified keep.txt", "modified drop.log"}));
    EXPECT_EQ(shape({"keep.txt", "drop.log"}, {"[oops", "*.log"}), (Lines{"modified keep.txt"}));
}

TEST_F(ChangeShaperTest, ChangesInsideABundleAreOneChangeOfTheNearestBundle) {
    for (const char* rel : {"Tool.app/Contents/a", "Tool.app/Contents/b", "Tool.app/Contents/c",
                            "Outer.app/Inner.app/x", "Photos.APP/y", "Tool.app/.hidden"})
        write_file(dir / rel);
    // A plain file with a bundle's ending, which is reported under its own path like other files.
    write_file(dir / "notes.app");
    // The three changes below "Tool.app/Contents" give one line, at the place of the first.
    // "Outer.app/Inner.app/x" goes to the inner bundle, and "Photos.APP" shows that the ending is
    // matched without regard to case. The hidden file in "Tool.app" adds no line. A bundle is
    // reported as modified although it is a folder, not as dir_created.
    Lines reported = shape({"Tool.app/Contents/a", "Tool.app/Contents/b", "Outer.app/Inner.app/x",
                            "Tool.app/Contents/c", "Photos.APP/y", "Tool.app/.hidden", "notes.app"});
    EXPECT_EQ(reported, (Lines{"modified Tool.app", "modified Outer.app/Inner.app", "modified Photos.APP",
                               "modified notes.app"}));
}

// Neither path exists, so there is no bundle folder on disk to fold the first one into, and both
// are reported in the order they came.
TEST_F(ChangeShaperTest, ABundleDeletedWholeReportsEachPathDeleted) {
    EXPECT_EQ(shape({"Gone.app/Contents/x", "Gone.app"}), (Lines{"deleted Gone.app/Contents/x", "deleted Gone.app"}));
}

// The search for a bundle stops at the watched folder, so a watch rooted
// inside a bundle reports its own paths, never the bundle above it.
TEST(ChangeShaperRoot, ABundleAboveTheWatchedFolderIsNeverReported) {
    testing::TempDir dir;
    std::string root = (dir / "Big.app/Contents").string();
    write_file(dir / "Big.app/Contents/file");
    ChangeShaper shaper(1, root, PathFilter({}));
    auto changes = shaper.shape({root + "/file"});
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].path, root + "/file");
}

// "srcother" begins with the same letters as the root "src", so the comparison has to include the
// slash. The root itself is dropped as well, since it is not below itself.
TEST(ChangeShaperRoot, PathsNotBelowTheRootAreDropped) {
    testing::TempDir dir;
    write_file(dir / "src/a");
    write_file(dir / "srcother/b");
    ChangeShaper shaper(1, (dir / "src").string(), PathFilter({}));
    EXPECT_TRUE(shaper.shape({(dir / "srcother/b").string(), (dir / "src").string()}).empty());
}

// Compares the exact text, so the order of members counts as well as their values. The C++ literal
// "a\\b" holds one backslash, which JSON escapes to two, and the raw string shows both.
TEST(FileChangeJson, MembersInTheirOrder) {
    FileChangeBatch batch{3, {{3, ChangeType::DirCreated, "/r/a\\b"}, {3, ChangeType::Deleted, "/r/c"}}};
    EXPECT_EQ(support::json::OrderedJson(batch).dump(),
              R"({"folderId":3,"changes":[{"folderId":3,"changeType":"dir_created","path":"/r/a\\b"},)"
              R"({"folderId":3,"changeType":"deleted","path":"/r/c"}]})");
}

} // namespace
} // namespace quillmoor::indexer::watcher
