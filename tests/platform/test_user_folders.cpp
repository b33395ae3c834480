#include <gtest/gtest.h>

#include <fstream>

#include "helpers/temp_dir.hpp"
#include "platform/user_folders.hpp"

using quillmoor::platform::user_folders::usable_user_folder;
namespace fs = std::filesystem;

// Only an existing folder other than home is offered: the home folder is how
// the desktop switches one off, and a file or a missing path is no folder.
TEST(UserFolders, OffersOnlyExistingFoldersOtherThanHome) {
    quillmoor::testing::TempDir tmp;
    const fs::path home = tmp / "home";
    fs::create_directories(home / "Documents");
    std::ofstream(home / "notes.txt") << "x";
    fs::create_symlink(home, tmp / "home-link");

    EXPECT_EQ(usable_user_folder((home / "Documents").c_str(), home), home / "Documents");
    const std::pair<std::string, const char*> refused[] = {
        {home.string(), "the home folder"},
        {(tmp / "home-link").string(), "the home folder under another name"},
        {(home / "Downloads").string(), "a missing folder"},
        {(home / "notes.txt").string(), "a file"},
        {"Documents", "a relative path"},
        {"", "an empty name"},
    };
    for (const auto& [named, what] : refused) EXPECT_EQ(usable_user_folder(named.c_str(), home), std::nullopt) << what;
    EXPECT_EQ(usable_user_folder(nullptr, home), std::nullopt);
}
