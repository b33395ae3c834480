#include <gtest/gtest.h>

#include <fstream>

#include "helpers/temp_dir.hpp"
#include "shell/plugin_commands.hpp"

using quillmoor::shell::reveal_fallback_folder;
namespace fs = std::filesystem;

// Without a file manager the item's folder is opened; a file standing where
// the folder should be is never opened with its default application.
TEST(Reveal, FallsBackOnlyToARealFolder) {
    quillmoor::testing::TempDir tmp;
    fs::create_directories(tmp / "docs");
    std::ofstream(tmp / "docs/note.txt") << "x";
    fs::create_symlink(tmp / "docs/note.txt", tmp / "link.txt");

    EXPECT_EQ(reveal_fallback_folder(tmp / "docs/note.txt"), tmp / "docs");
    EXPECT_EQ(reveal_fallback_folder(tmp / "docs/missing.txt"), tmp / "docs");
    for (const fs::path& item : {tmp / "docs/note.txt/anything", tmp / "link.txt/anything", tmp / "gone/x.txt"}) {
        auto folder = reveal_fallback_folder(item);
        ASSERT_FALSE(folder) << item;
        EXPECT_EQ(folder.error(),
                  "Failed to reveal " + item.string() + ": " + item.parent_path().string() + " is not a folder");
    }
}
