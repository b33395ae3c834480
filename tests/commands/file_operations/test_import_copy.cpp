/*
 * Calls copy_dropped_item directly on temporary folders, with no command layer or database. The
 * tests cover merging into an existing folder, the refusals that protect the source, and a target
 * of the wrong kind.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/file_operations/import_copy.hpp"
#include "helpers/fs_fixtures.hpp"

namespace quillmoor::commands::file_operations {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

TEST(ImportCopy, ADroppedFolderMergesIntoOneOfTheSameName) {
    testing::TempDir dir;
    fs::create_directories(dir / "drop" / "sub");
    write_file(dir / "drop" / "same.txt", "new");
    write_file(dir / "drop" / "sub" / "deep.txt", "deep");
    fs::create_directories(dir / "dest" / "drop");
    write_file(dir / "dest" / "drop" / "same.txt", "old");
    write_file(dir / "dest" / "drop" / "other.txt", "kept");
    // The second argument is the item's full target path, with its name, not the folder it is
    // dropped into.
    ASSERT_TRUE(copy_dropped_item(dir / "drop", dir / "dest" / "drop"));
    EXPECT_EQ(read_file(dir / "dest" / "drop" / "same.txt"), "new");
    EXPECT_EQ(read_file(dir / "dest" / "drop" / "other.txt"), "kept");
    EXPECT_EQ(read_file(dir / "dest" / "drop" / "sub" / "deep.txt"), "deep");
}

TEST(ImportCopy, AnItemDroppedOntoItselfOrAFolderIntoItselfIsRefused) {
    testing::TempDir dir;
    write_file(dir / "note.txt", "must survive");
    // Opening the target for writing would empty the source, as they are one file.
    auto onto_itself = copy_dropped_item(dir / "note.txt", dir / "note.txt");
    ASSERT_FALSE(onto_itself);
    EXPECT_EQ(read_file(dir / "note.txt"), "must survive");
    fs::create_directories(dir / "box" / "inner");
    // The link resolves to box itself, so following it would recurse without end.
    fs::create_symlink("..", dir / "box" / "inner" / "up");
    EXPECT_EQ(copy_dropped_item(dir / "box", dir / "box" / "inner" / "box").error(),
              "Cannot copy a folder into itself");
    ASSERT_TRUE(copy_dropped_item(dir / "box", dir / "copy"));
    EXPECT_TRUE(fs::is_symlink(dir / "copy" / "inner" / "up")) << "a link back up is copied, not followed";
}

TEST(ImportCopy, AFolderWhereAFileOfThatNameIsFailsToCreateTheDirectory) {
    testing::TempDir dir;
    // Left empty, so the failure can only come from making the directory, not from copying a file.
    fs::create_directories(dir / "drop");
    write_file(dir / "dest", "a file");
    auto failed = copy_dropped_item(dir / "drop", dir / "dest");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().rfind("Failed to create directory '", 0), 0u) << failed.error();
}

} // namespace
} // namespace quillmoor::commands::file_operations
