// The path rules of share transfers: remote joins, the one-segment name
// check, the local file count that must end on a link cycle, and where a
// download lands.

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "helpers/temp_dir.hpp"
#include "operations/network_ops/endpoint.hpp"
#include "operations/network_ops/staging.hpp"

using namespace quillmoor::operations::network_ops;
namespace fs = std::filesystem;

TEST(NetworkPaths, JoinRemoteTrimsOnlyTheParentsOuterSlashes) {
    // A parent that is empty or all slashes means the root, and a missing leading slash is added.
    // Slashes inside the parent stay, so "/a//b/" with "c" gives "/a//b/c".
    struct Case {
        const char* parent;
        const char* name;
        const char* joined;
    };
    for (const auto& c :
         {Case{"", "a.txt", "/a.txt"}, Case{"/", "a.txt", "/a.txt"}, Case{"///", "a.txt", "/a.txt"},
          Case{"/docs/", "a.txt", "/docs/a.txt"}, Case{"docs", "a.txt", "/docs/a.txt"}, Case{"/a//b/", "c", "/a//b/c"}})
        EXPECT_EQ(join_remote(c.parent, c.name), c.joined) << c.parent;
}

TEST(NetworkPaths, ANameMustBeOneSafeSegment) {
    // A backslash is an ordinary character here, not a separator, and three dots are a normal
    // name, unlike one or two.
    for (const char* name : {"a.txt", "...", "a\\b", ".hidden", "name with spaces"})
        EXPECT_TRUE(is_safe_name(name)) << name;
    // Strings are used instead of character pointers so that the NUL in the last name survives;
    // the length 3 keeps it.
    for (std::string name : {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
                             std::string("/x"), std::string("a\0b", 3)})
        EXPECT_FALSE(is_safe_name(name)) << name;
    EXPECT_EQ(last_name("/a/b\\c"), "b\\c");
    EXPECT_EQ(parent_of_remote("/a/b"), "/a");
    // The parent of a top-level entry is empty, not "/". join_remote accepts that form and gives
    // "/a" again.
    EXPECT_EQ(parent_of_remote("/a"), "");
}

TEST(NetworkPaths, CountingFilesFollowsLinksButEntersEachFolderOnce) {
    quillmoor::testing::TempDir dir;
    fs::path root = dir.path() / "root";
    fs::create_directories(root / "sub" / "empty");
    std::ofstream(root / "one.txt") << "1";
    std::ofstream(root / "sub" / "two.txt") << "2";
    // The link leads from "sub" back to root. Entering root a second time would count one.txt and
    // two.txt again, so the total of 2 proves that it is skipped.
    fs::create_directory_symlink("..", root / "sub" / "back");
    EXPECT_EQ(walk_count_files(root), 2u);
    // A missing folder counts as zero files and raises no error.
    EXPECT_EQ(walk_count_files(dir.path() / "missing"), 0u);
}

TEST(NetworkPaths, AStagingFolderIsPrivateAndGoesWithItsContents) {
    // Declared outside the block so that the path can still be checked after the staging object is
    // destroyed.
    fs::path seen;
    {
        auto staging = StagingFolder::create("quillmoor_netfolder_7_");
        ASSERT_TRUE(staging) << staging.error();
        seen = staging->path();
        EXPECT_TRUE(seen.filename().string().starts_with("quillmoor_netfolder_7_"));
        EXPECT_EQ(fs::status(seen).permissions() & fs::perms::all, fs::perms::owner_all);
        // With a file inside, removing just an empty folder would not be enough.
        std::ofstream(seen / "inside.txt") << "x";
    }
    EXPECT_FALSE(fs::exists(seen));
}

// A download is staged privately (0600); in its folder it reads like any file
// the user creates, whatever the umask.
TEST(NetworkPaths, APlacedDownloadGetsTheModeOfANewFileNotThePrivateOne) {
    quillmoor::testing::TempDir dir;
    // The expected modes are 0644, 0600 and 0664: 0666 without the bits of each mask.
    for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
        SCOPED_TRACE(mask);
        // The umask belongs to the whole process and has to be in force while the file is placed,
        // since the final mode depends on it.
        mode_t before = ::umask(mask);
        auto staging = StagingFolder::create("quillmoor_net_");
        ASSERT_TRUE(staging) << staging.error();
        fs::path staged = staging->path() / "download";
        std::ofstream(staged) << "bytes";
        // Sets 0600 explicitly, so the staged mode is the same for all three masks and cannot
        // produce the expected result by itself.
        fs::permissions(staged, fs::perms::owner_read | fs::perms::owner_write);
        std::string target = (dir.path() / fmt::format("placed-{:o}.txt", mask)).string();
        auto placed = place_staged_file(staged, target);
        ::umask(before);
        ASSERT_TRUE(placed) << placed.error();
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    }
}
